// What both pill variants share: reporting the capsule's rectangle to the
// native side (which lets clicks elsewhere fall through the window), moving
// the window from a press on the capsule, the native context menu, and the
// recording timer; and the idle pill's slow pulses and their rest.

import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from "react";
import { listen } from "../shared/bridge";
import * as commands from "../shared/commands";
import { IDLE_REST_MS, PRESS_FEEDBACK_MS, TIMER_REFRESH_MS } from "./pillModel";

/** How far the pointer moves with the button held before the window follows it. */
export const DRAG_THRESHOLD_PX = 3;

/**
 * Reports the element's bounding box (CSS pixels of the viewport) with
 * `set_pill_hit_rect` at mount and after each change of its size, at most
 * once per animation frame. Failures are ignored.
 */
export function useHitRect(ref: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    let pending = 0;
    const report = () => {
      pending = 0;
      const box = element.getBoundingClientRect();
      commands.setPillHitRect(box.left, box.top, box.width, box.height).catch(() => {});
    };
    const scheduleReport = () => {
      if (pending === 0) pending = requestAnimationFrame(report);
    };
    scheduleReport();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(scheduleReport) : null;
    observer?.observe(element);
    return () => {
      observer?.disconnect();
      if (pending !== 0) cancelAnimationFrame(pending);
    };
  }, [ref]);
}

/**
 * The capsule's pointer handling. A primary press sets `pressed` for 200 ms
 * and, once the pointer has moved a few pixels with the button still down,
 * asks the shell to move the window with it ("plugin:window|start_dragging"):
 * a window move takes the pointer until the release, so starting it at the
 * press itself would swallow every click on the capsule's buttons. A right
 * click asks for the native context menu instead of the browser's.
 */
export function usePillPointer() {
  const [pressed, setPressed] = useState(false);
  const release = useRef<() => void>(() => {});
  const pressTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(
    () => () => {
      release.current();
      clearTimeout(pressTimer.current);
    },
    [],
  );

  const onMouseDown = useCallback((event: ReactMouseEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    setPressed(true);
    clearTimeout(pressTimer.current);
    pressTimer.current = setTimeout(() => setPressed(false), PRESS_FEEDBACK_MS);

    release.current();
    const startX = event.screenX;
    const startY = event.screenY;
    const onMove = (move: MouseEvent) => {
      if ((move.buttons & 1) === 0) return stop();
      if (Math.hypot(move.screenX - startX, move.screenY - startY) < DRAG_THRESHOLD_PX) return;
      stop();
      commands.startDragging().catch(() => {});
    };
    const stop = () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", stop);
      release.current = () => {};
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", stop);
    release.current = stop;
  }, []);

  const onContextMenu = useCallback((event: ReactMouseEvent) => {
    event.preventDefault();
    commands.pillContextMenu().catch(() => {});
  }, []);

  return { pressed, onMouseDown, onContextMenu };
}

/** Whole seconds since `start()`, re-read every 200 ms until `stop()`; stops at unmount. */
export function useElapsedSeconds() {
  const [elapsed, setElapsed] = useState(0);
  const interval = useRef<ReturnType<typeof setInterval> | undefined>(undefined);

  const stop = useCallback(() => {
    clearInterval(interval.current);
    interval.current = undefined;
  }, []);
  const start = useCallback(() => {
    stop();
    const startedAt = Date.now();
    setElapsed(0);
    interval.current = setInterval(
      () => setElapsed(Math.floor((Date.now() - startedAt) / 1000)),
      TIMER_REFRESH_MS,
    );
  }, [stop]);
  const reset = useCallback(() => setElapsed(0), []);

  useEffect(() => stop, [stop]);
  return { elapsed, start, stop, reset };
}

/** Subscribes to `events` for the life of the component; `handle` may change between renders. */
export function usePillEvents(events: readonly string[], handle: (event: string, payload: unknown) => void): void {
  const latest = useRef(handle);
  latest.current = handle;
  useEffect(() => {
    let gone = false;
    const stops: (() => void)[] = [];
    for (const name of events) {
      listen<unknown>(name, (e) => latest.current(name, e.payload)).then(
        (stop) => (gone ? stop() : stops.push(stop)),
        () => {},
      );
    }
    return () => {
      gone = true;
      stops.forEach((stop) => stop());
    };
    // The list is a module constant: subscriptions live from mount to unmount.
  }, [events]);
}

/**
 * Whether the idle pill's motion should be at rest: false while the pill is
 * active or hovered, and for IDLE_REST_MS after it turns idle, after each
 * change of `change` and after the pointer leaves; true after that.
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
 * phase)` with the phase in [0, 1), `fps` times a second from a timer (a
 * slow glow looks the same at a few frames a second, and the page repaints
 * only those). When `resting` turns true the pulse finishes its cycle and
 * stops on phase 0, its rest pose; when it turns false the pulse starts from
 * phase 0 again, or simply goes on if it had not stopped yet, so it never
 * jumps. Phase 0 is painted at mount.
 */
export function usePulse<E extends HTMLElement>(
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
