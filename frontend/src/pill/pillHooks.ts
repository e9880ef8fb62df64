// What both pill variants share: reporting the capsule's rectangle to the
// native side (which lets clicks elsewhere fall through the window), moving
// the window from a press on the capsule, the native context menu, and the
// recording timer. The idle pill's pulses and their rest are the shared
// resting motion (shared/restingMotion.ts).

import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from "react";
import { listen } from "../shared/bridge";
import * as commands from "../shared/commands";
import { PRESS_FEEDBACK_MS, TIMER_REFRESH_MS } from "./pillModel";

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
