// The small canvas level meter of the pill and the empty history view: 36
// ticks around a glowing core, with ripples on state changes and on beats.
// The arithmetic is in orbMeterModel.ts; this file runs the frame loop and
// paints. It draws nothing when the canvas has no 2D context.

import { useRef } from "react";
import {
  advanceOrb,
  createOrbAnimation,
  orbGeometry,
  type OrbFrame,
  type OrbGeometry,
  type OrbState,
} from "./orbMeterModel";
import { prefersReducedMotion, useCanvasLoop } from "./useCanvasLoop";

export type { OrbState } from "./orbMeterModel";

/** The part of the 2D context the meter uses. */
export type OrbContext = Pick<
  CanvasRenderingContext2D,
  | "setTransform"
  | "clearRect"
  | "save"
  | "restore"
  | "beginPath"
  | "moveTo"
  | "lineTo"
  | "arc"
  | "stroke"
  | "fill"
  | "clip"
  | "createRadialGradient"
  | "globalCompositeOperation"
  | "lineWidth"
  | "lineCap"
  | "strokeStyle"
  | "fillStyle"
>;

/** Paints one frame (CSS pixels; the context is already scaled). */
export function drawOrbFrame(ctx: OrbContext, geom: OrbGeometry, frame: OrbFrame): void {
  const c = geom.center;
  ctx.clearRect(0, 0, geom.size, geom.size);
  ctx.save();
  ctx.globalCompositeOperation = "lighter";

  ctx.lineWidth = 1.4;
  ctx.lineCap = "round";
  for (const tick of frame.ticks) {
    const cos = Math.cos(tick.angle);
    const sin = Math.sin(tick.angle);
    ctx.strokeStyle = tick.color;
    ctx.beginPath();
    ctx.moveTo(c + geom.tickInner * cos, c + geom.tickInner * sin);
    ctx.lineTo(c + (geom.tickInner + tick.length) * cos, c + (geom.tickInner + tick.length) * sin);
    ctx.stroke();
  }

  ctx.lineWidth = 1.2;
  for (const ripple of frame.ripples) {
    ctx.strokeStyle = ripple.color;
    ctx.beginPath();
    ctx.arc(c, c, ripple.radius, 0, 2 * Math.PI);
    ctx.stroke();
  }
  ctx.restore();

  const R = frame.core.radius;
  const body = ctx.createRadialGradient(c, c - 0.15 * R, 0, c, c, R);
  for (const [offset, color] of frame.core.stops) body.addColorStop(offset, color);
  ctx.fillStyle = body;
  ctx.beginPath();
  ctx.arc(c, c, R, 0, 2 * Math.PI);
  ctx.fill();

  ctx.save();
  ctx.beginPath();
  ctx.arc(c, c, R, 0, 2 * Math.PI);
  ctx.clip();
  ctx.globalCompositeOperation = "lighter";
  for (const glow of frame.glows) {
    const g = ctx.createRadialGradient(glow.x, glow.y, 0, glow.x, glow.y, glow.radius);
    g.addColorStop(0, glow.color);
    g.addColorStop(1, glow.clear);
    ctx.fillStyle = g;
    ctx.beginPath();
    ctx.arc(glow.x, glow.y, glow.radius, 0, 2 * Math.PI);
    ctx.fill();
  }
  ctx.restore();

  ctx.strokeStyle = "rgba(255,255,255,0.14)";
  ctx.lineWidth = 0.8;
  ctx.beginPath();
  ctx.arc(c, c, R, 0, 2 * Math.PI);
  ctx.stroke();
  ctx.strokeStyle = "rgba(255,255,255,0.32)";
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.arc(c, c, R - 1, -2.4, -0.7);
  ctx.stroke();
}

export interface OrbMeterProps {
  /** 0 to 1 */
  level: number;
  state: OrbState;
  /** CSS pixels */
  size?: number;
}

/**
 * A size x size canvas animated from mount to unmount, paused while the
 * document is hidden. Level and state are read afresh every frame; only a
 * change of size sets it up again.
 */
export function OrbMeter({ level, state, size = 30 }: OrbMeterProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const levelRef = useRef(level);
  const stateRef = useRef(state);
  levelRef.current = level;
  stateRef.current = state;

  useCanvasLoop(canvasRef, size, size, (ctx) => {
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
    };
  });

  return <canvas ref={canvasRef} width={size} height={size} style={{ width: size, height: size }} aria-hidden="true" />;
}
