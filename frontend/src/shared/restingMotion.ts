// Endless motion that comes to rest: the pill's idle glow and orb, and the
// pulses and orbs the main window shows while it waits for the user. A
// picture that keeps moving has the page repaint it all day (a fifth of a
// core for one pulsing dot, measured), so each runs for a while after it
// appears or something it shows changes, then stands still on its rest
// pose, and wakes on the next change.

import { useEffect, useRef, useState, type RefObject } from "react";

/**
 * How long motion runs after it appears, changes or is left by the pointer,
 * before it comes to rest: two of the pill halo's pulses.
 */
export const IDLE_REST_MS = 7000;

/** Frames a second of a slow pulse: a glow or a fade looks the same at a few, and the page repaints only those. */
export const PULSE_FPS = 10;

/**
 * Whether motion should be at rest: false while not `idle` or while
 * `hovered`, and for IDLE_REST_MS after it turns idle, after each change of
 * `change` and after the pointer leaves; true after that.
 */
export function useIdleRest(idle: boolean, hovered: boolean, change: unknown): boolean {
  const [resting, setResting] = useState(false);
  useEffect(() => {
    setResting(false);
    if (!idle || hovered) return;
    const timer = setTimeout(() => setResting(true), IDLE_REST_MS);
    return () => clearTimeout(timer);
  }, [idle, hovered, change]);
  return resting;
}

/**
 * A repeating pulse of `periodMs` on the element of `ref`: `paint(element,
 * phase)` with the phase in [0, 1), `fps` times a second from a timer. When
 * `resting` turns true the pulse finishes its cycle and stops on phase 0,
 * its rest pose; when it turns false the pulse starts from phase 0 again, or
 * simply goes on if it had not stopped yet, so it never jumps. Phase 0 is
 * painted at mount.
 */
export function usePulse<E extends HTMLElement | SVGElement>(
  ref: RefObject<E | null>,
  periodMs: number,
  fps: number,
  paint: (element: E, phase: number) => void,
  resting: boolean,
): void {
  const pulse = useRef({ timer: undefined as ReturnType<typeof setTimeout> | undefined, cycleStart: 0, restAt: Infinity });

  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const state = pulse.current;
    const now = performance.now();
    if (resting) {
      if (state.timer === undefined) paint(element, 0);
      // The end of the cycle under way.
      else state.restAt = state.cycleStart + Math.ceil((now - state.cycleStart) / periodMs) * periodMs;
      return;
    }
    state.restAt = Infinity;
    if (state.timer !== undefined) return;
    const step = () => {
      const at = performance.now();
      if (at >= state.restAt) {
        state.timer = undefined;
        paint(element, 0);
        return;
      }
      paint(element, ((at - state.cycleStart) % periodMs) / periodMs);
      state.timer = setTimeout(step, 1000 / fps);
    };
    state.cycleStart = now;
    step();
    // `paint` and the period are read at the start of a run.
  }, [ref, resting]);

  useEffect(
    () => () => {
      clearTimeout(pulse.current.timer);
      pulse.current.timer = undefined;
    },
    [],
  );
}
