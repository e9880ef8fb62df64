// The animation-frame loop shared by our canvas animations (the level meter,
// the record orb, the strip wave): the canvas sized to device pixels and
// scaled back, one callback per frame, paused while the document is hidden
// and resumed when it is shown. An animation may also come to rest: the loop
// stops with its last frame on the canvas until it is woken (or the document
// is shown again). Every frame the
// page repaints costs the web process and the window's process alike, so a
// picture that stands still should run no loop at all. Nothing runs without
// a 2D context.

import { useCallback, useEffect, useRef, type RefObject } from "react";

export interface CanvasAnimation {
  /** Draws the frame at `now` (ms, the frame's timestamp). */
  frame(now: number): void;
  /** The loop starts or resumes at `now` (performance time): time spent hidden or at rest is not animated. */
  resume(now: number): void;
  /** Asked after each frame: true stops the loop, the last frame staying on the canvas, until `wake`. */
  resting?(now: number): boolean;
  /** Called by every `wake`, running or not, with performance time. */
  wake?(now: number): void;
}

/** Whether the user asked for reduced motion. */
export function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

/**
 * Runs `create`'s animation on the canvas from mount to unmount. `create` is
 * called once per set-up with the context already scaled to CSS pixels; a
 * change of width or height sets the canvas up again. Read changing inputs
 * through refs inside `frame`. Returns `wake`, stable for the component's
 * life: it tells the animation (its `wake`) and starts the loop again when it
 * was at rest, unless the document is hidden.
 */
export function useCanvasLoop(
  canvasRef: RefObject<HTMLCanvasElement | null>,
  width: number,
  height: number,
  create: (ctx: CanvasRenderingContext2D) => CanvasAnimation,
): () => void {
  const wakeRef = useRef<() => void>(() => {});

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
    let resting = false;
    const frame = (now: number) => {
      handle = requestAnimationFrame(frame);
      animation.frame(now);
      if (animation.resting?.(now)) {
        resting = true;
        stop();
      }
    };
    const start = () => {
      if (handle !== 0 || resting || document.hidden) return;
      animation.resume(performance.now());
      handle = requestAnimationFrame(frame);
    };
    const stop = () => {
      if (handle !== 0) cancelAnimationFrame(handle);
      handle = 0;
    };
    const wake = () => {
      animation.wake?.(performance.now());
      resting = false;
      start();
    };
    // Shown again: the page is looked at anew, so an animation at rest wakes too.
    const onVisibility = () => (document.hidden ? stop() : wake());
    wakeRef.current = wake;

    start();
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      stop();
      wakeRef.current = () => {};
      document.removeEventListener("visibilitychange", onVisibility);
    };
    // `create` is read at set-up only, like the refs it closes over.
  }, [width, height]);

  return useCallback(() => wakeRef.current(), []);
}
