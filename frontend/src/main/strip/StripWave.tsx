// The strip wave: a canvas line of bars, particles and a glowing centre line
// that follows the dictation state and the microphone level. Used by the
// status strip and by onboarding. The arithmetic is in stripWaveModel.ts.

import { useRef } from "react";
import type { MotionValue } from "motion/react";
import type { PaintContext } from "../../shared/canvasPaint";
import { prefersReducedMotion, useCanvasLoop } from "../../shared/useCanvasLoop";
import { currentTheme } from "../frame/theme";
import { advanceWave, createWaveAnimation, type WaveFrame, type WaveState } from "./stripWaveModel";

/** Paints one frame (CSS pixels; the context is already scaled). */
export function drawWaveFrame(ctx: PaintContext, frame: WaveFrame, width: number, height: number): void {
  const mid = height / 2;
  ctx.clearRect(0, 0, width, height);
  ctx.save();
  ctx.globalCompositeOperation = frame.blend;

  const gradient = ctx.createLinearGradient(0, mid, width, mid);
  gradient.addColorStop(0, frame.line.edge);
  gradient.addColorStop(0.5, frame.line.middle);
  gradient.addColorStop(1, frame.line.edge);
  ctx.strokeStyle = gradient;
  ctx.lineCap = "round";
  for (const [lineWidth, alpha] of [
    [frame.line.wideWidth, frame.line.wideAlpha],
    [frame.line.thinWidth, 1],
  ]) {
    ctx.globalAlpha = alpha;
    ctx.lineWidth = lineWidth;
    ctx.beginPath();
    ctx.moveTo(0, mid);
    ctx.lineTo(width, mid);
    ctx.stroke();
  }
  ctx.globalAlpha = 1;

  for (const p of frame.particles) {
    ctx.fillStyle = p.color;
    ctx.beginPath();
    ctx.arc(p.x, p.y, p.radius, 0, 2 * Math.PI);
    ctx.fill();
  }

  ctx.lineWidth = 2.5;
  ctx.lineCap = "round";
  for (const bar of frame.bars) {
    ctx.strokeStyle = bar.color;
    ctx.beginPath();
    ctx.moveTo(bar.x, mid - bar.half);
    ctx.lineTo(bar.x, mid + bar.half);
    ctx.stroke();
  }
  ctx.restore();
}

export interface StripWaveProps {
  /** 0 to 1, or a value that moves on its own (read every frame) */
  level: number | MotionValue<number>;
  state: WaveState;
  width: number;
  height: number;
}

export function StripWave({ level, state, width, height }: StripWaveProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const input = useRef({ level, state });
  input.current = { level, state };

  useCanvasLoop(canvasRef, width, height, (ctx) => {
    const anim = createWaveAnimation(width, height, prefersReducedMotion(), performance.now());
    return {
      frame(now) {
        const { level: l, state: s } = input.current;
        const value = typeof l === "number" ? l : l.get();
        const drawn = advanceWave(anim, { level: value, state: s, theme: currentTheme() }, now);
        if (drawn) drawWaveFrame(ctx, drawn, width, height);
      },
      resume(now) {
        anim.lastFrameAt = now;
      },
    };
  });

  return <canvas ref={canvasRef} width={width} height={height} style={{ width, height }} aria-hidden="true" />;
}
