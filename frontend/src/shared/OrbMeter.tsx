// The small canvas level meter of the pill and the empty history view: 36
// ticks around a glowing core, with ripples on state changes and on beats.
// The arithmetic is in orbMeterModel.ts; this file runs the frame loop and
// paints. It draws nothing when the canvas has no 2D context.

import { useEffect, useRef } from "react";
import {
  advanceOrb,
  createOrbAnimation,
  orbGeometry,
  type OrbFrame,
  type OrbGeometry,
  type OrbState,
} from "./orbMeterModel";
import { fillGlowsInside, fillOrbBody, strokeCircle, strokeRadialTicks, strokeRim, type PaintContext } from "./canvasPaint";
import { prefersReducedMotion, useCanvasLoop } from "./useCanvasLoop";

export type { OrbState } from "./orbMeterModel";

/** The part of the 2D context the meter uses. */
export type OrbContext = PaintContext;

/** Paints one frame (CSS pixels; the context is already scaled). */
export function drawOrbFrame(ctx: OrbContext, geom: OrbGeometry, frame: OrbFrame): void {
  const c = geom.center;
  ctx.clearRect(0, 0, geom.size, geom.size);
  ctx.save();
  ctx.globalCompositeOperation = "lighter";
  ctx.lineWidth = 1.4;
  ctx.lineCap = "round";
  strokeRadialTicks(ctx, c, geom.tickInner, frame.ticks);
  ctx.lineWidth = 1.2;
  for (const ripple of frame.ripples) strokeCircle(ctx, c, ripple.radius, ripple.color);
  ctx.restore();

  const R = frame.core.radius;
  fillOrbBody(ctx, c, R, frame.core.stops);
  fillGlowsInside(ctx, c, R, frame.glows);
  strokeRim(ctx, c, R, { alpha: 0.14, width: 0.8 }, { alpha: 0.32, width: 1, inset: 1 });
}

export interface OrbMeterProps {
  /** 0 to 1 */
  level: number;
  state: OrbState;
  /** CSS pixels */
  size?: number;
  /** Stand still on the current frame (no frame loop) until this turns false again. */
  resting?: boolean;
}

/**
 * A size x size canvas animated from mount to unmount, paused while the
 * document is hidden or while `resting`. Level and state are read afresh
 * every frame; only a change of size sets it up again.
 */
export function OrbMeter({ level, state, size = 30, resting = false }: OrbMeterProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const levelRef = useRef(level);
  const stateRef = useRef(state);
  const restingRef = useRef(resting);
  levelRef.current = level;
  stateRef.current = state;
  restingRef.current = resting;

  const wake = useCanvasLoop(canvasRef, size, size, (ctx) => {
    const geom = orbGeometry(size, prefersReducedMotion());
    const anim = createOrbAnimation(stateRef.current, performance.now());
    return {
      frame(now) {
        const drawn = advanceOrb(anim, geom, { level: levelRef.current, state: stateRef.current }, now);
        if (drawn) drawOrbFrame(ctx, geom, drawn);
      },
      resume(now) {
        anim.lastFrameAt = now;
      },
      resting: () => restingRef.current,
    };
  });
  useEffect(() => {
    if (!resting) wake();
  }, [resting, wake]);

  return <canvas ref={canvasRef} width={size} height={size} style={{ width: size, height: size }} aria-hidden="true" />;
}
