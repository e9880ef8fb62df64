// A small mark that pulses while the window waits on something (the newest
// release's dot, the streaming indicator, the first dictation the first-run
// flow waits for): it fades to half and back every two seconds, as the style
// sheet's pulse does, for a while after it appears or `wake` changes, then
// rests on its full look until the next change (shared/restingMotion.ts).

import { cubicBezier, interpolate } from "motion/react";
import { useRef, type HTMLAttributes } from "react";
import { PULSE_FPS, useIdleRest, usePulse } from "../../shared/restingMotion";
import { prefersReducedMotion } from "../../shared/useCanvasLoop";

/** One fade to half and back. */
export const RESTING_PULSE_MS = 2000;

const fade = interpolate([0, 0.5, 1], [1, 0.5, 1], { ease: cubicBezier(0.4, 0, 0.6, 1) });

function paintFade(element: HTMLElement, phase: number) {
  element.style.opacity = String(fade(phase));
}

export interface RestingPulseProps extends HTMLAttributes<HTMLSpanElement> {
  /** Off, the mark stands still on its full look (after the cycle under way). */
  pulsing?: boolean;
  /** A change wakes the pulse from its rest. */
  wake?: unknown;
}

export function RestingPulse({ pulsing = true, wake, children, ...rest }: RestingPulseProps) {
  const mark = useRef<HTMLSpanElement>(null);
  const resting = useIdleRest(pulsing, false, wake) || !pulsing || prefersReducedMotion();
  usePulse(mark, RESTING_PULSE_MS, PULSE_FPS, paintFade, resting);
  return (
    <span ref={mark} {...rest}>
      {children}
    </span>
  );
}
