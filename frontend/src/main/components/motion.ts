// The entrance of list rows and cards: each fades in and rises 8 px with a
// spring, one after another (0.03 s apart, at most 12 steps, so a long list
// does not keep the last rows waiting).

export const ENTRANCE_SPRING = { type: "spring", stiffness: 420, damping: 34 } as const;
const STAGGER_S = 0.03;
const MAX_STAGGER_STEPS = 12;

/** The motion properties of the row at `position` of its list. */
export function cardEntrance(position: number) {
  return {
    initial: { opacity: 0, y: 8 },
    animate: { opacity: 1, y: 0 },
    transition: { ...ENTRANCE_SPRING, delay: Math.min(position, MAX_STAGGER_STEPS) * STAGGER_S },
  };
}
