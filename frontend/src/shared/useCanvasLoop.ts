// The animation-frame loop shared by our canvas animations (the level meter,
// the record orb, the strip wave): the canvas sized to device pixels and
// scaled back, one callback per frame, paused while the document is hidden
// and resumed when it is shown. Nothing runs without a 2D context.

import { useEffect, type RefObject } from "react";

export interface CanvasAnimation {
  /** Draws the frame at `now` (ms, the frame's timestamp). */
  frame(now: number): void;
  /** The loop starts or resumes at `now` (performance time): time spent hidden is not animated. */
  resume(now: number): void;
}

/** Whether the user asked for reduced motion. */
export function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

/**
 * Runs `create`'s animation on the canvas from mount to unmount. `create` is
 * called once per set-up with the context already scaled to CSS pixels; a
 * change of width or height sets the canvas up again. Read changing inputs
 * through refs inside `frame`.
 */
export function useCanvasLoop(
  canvasRef: RefObject<HTMLCanvasElement | null>,
  width: number,
  height: number,
  create: (ctx: CanvasRenderingContext2D) => CanvasAnimation,
): void {
  useEffect(() => {
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext("2d");
    if (!canvas || !ctx) return;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);

    const animation = create(ctx);
    let handle = 0;
    const frame = (now: number) => {
      handle = requestAnimationFrame(frame);
      animation.frame(now);
    };
    const start = () => {
      if (handle !== 0 || document.hidden) return;
      animation.resume(performance.now());
      handle = requestAnimationFrame(frame);
    };
    const stop = () => {
      if (handle !== 0) cancelAnimationFrame(handle);
      handle = 0;
    };
    const onVisibility = () => (document.hidden ? stop() : start());

    start();
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      stop();
      document.removeEventListener("visibilitychange", onVisibility);
    };
    // `create` is read at set-up only, like the refs it closes over.
  }, [width, height]);
}
