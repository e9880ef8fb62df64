// The strip wave's animation as plain arithmetic: one call per animation
// frame advances the state and returns what that frame draws (centre line,
// bars, particles). StripWave.tsx only paints what this returns.

import type { Theme } from "../viewIds";
import {
  MAX_FRAME_SECONDS,
  REDUCED_MOTION_SPEED,
  hsla,
  noiseHash,
  orbHues,
  smoothLevel,
  type OrbState,
} from "../../shared/orbMeterModel";

export type WaveState = OrbState;

/** Ripple start: smoothed level above this, risen by more than RIPPLE_RISE since the last frame. */
export const RIPPLE_LEVEL = 0.5;
export const RIPPLE_RISE = 0.02;
/** Animation seconds between two ripples at least. */
export const RIPPLE_GAP_SECONDS = 0.25;
/** Ripple fronts travel this many bar counts per second. */
export const RIPPLE_SPEED = 1.4;
/** A ripple's strength fades by e^(-3.2 dt) and ends below 0.03. */
export const RIPPLE_FADE = 3.2;
export const RIPPLE_MIN = 0.03;
/** Width of a ripple's front, in bars. */
export const RIPPLE_FRONT_BARS = 1.5;

export function barCount(width: number): number {
  return Math.max(16, Math.floor(width / 5));
}

export function particleCount(width: number): number {
  return Math.max(8, Math.round(width / 18));
}

interface Particle {
  x: number;
  offset: number;
  /** signed, in widths per second */
  speed: number;
  size: number;
  phase: number;
}

interface Ripple {
  /** distance travelled from the centre bar, in bars */
  front: number;
  strength: number;
}

export interface WaveAnimation {
  width: number;
  height: number;
  speed: number;
  time: number;
  smoothed: number;
  prevSmoothed: number;
  lastRipple: number;
  ripples: Ripple[];
  particles: Particle[];
  idleSkip: boolean;
  lastFrameAt: number;
}

export function createWaveAnimation(width: number, height: number, reducedMotion: boolean, now: number): WaveAnimation {
  const particles: Particle[] = [];
  for (let i = 0; i < particleCount(width); i++) {
    const direction = noiseHash(i + 400) < 0.5 ? -1 : 1;
    particles.push({
      x: noiseHash(i + 100) * width,
      offset: (noiseHash(i + 200) - 0.5) * 0.6 * height,
      speed: direction * (0.015 + 0.03 * noiseHash(i + 300)),
      size: 0.6 + 1.1 * noiseHash(i + 500),
      phase: 2 * Math.PI * noiseHash(i + 600),
    });
  }
  return {
    width,
    height,
    speed: reducedMotion ? REDUCED_MOTION_SPEED : 1,
    time: 0,
    smoothed: 0,
    prevSmoothed: 0,
    lastRipple: -Infinity,
    ripples: [],
    particles,
    idleSkip: false,
    lastFrameAt: now,
  };
}

/** The sweep's value at bar `i` of `n` at animation time `t` (transcribing and processing). */
export function sweepValue(i: number, n: number, t: number): number {
  const front = (((0.55 * t) % 1.3) - 0.15) * (n - 1);
  const x = (i - front) / (n / 9);
  return 0.08 + (x > 0 ? 0.95 * Math.exp(-1.5 * x * x) : 0.9 * Math.exp(0.9 * x));
}

/** Bar `i`'s value before ripples. r1 and r2 hang on the distance from the nearer end: mirror-symmetric. */
export function barValue(i: number, n: number, state: WaveState, level: number, t: number): number {
  const d = Math.min(i, n - 1 - i);
  const r1 = noiseHash(d);
  const r2 = noiseHash(d + 50);
  switch (state) {
    case "recording": {
      const w = 0.5 + 0.5 * Math.sin(t * (3 + 5 * r1) + 2 * Math.PI * r2);
      return 0.1 + level * (0.25 + 0.8 * w);
    }
    case "transcribing":
    case "processing":
      return sweepValue(i, n, t);
    case "idle":
      return 0.1 + 0.14 * (0.5 + 0.5 * Math.sin(t * (0.6 + 1.2 * r1) + 2 * Math.PI * r2));
  }
}

export interface WaveBar {
  x: number;
  value: number;
  /** half the bar's height, pixels */
  half: number;
  color: string;
}

export interface WaveFrame {
  dt: number;
  level: number;
  base: number;
  accent: number;
  /** "lighter" on the dark theme, "source-over" on the light one */
  blend: GlobalCompositeOperation;
  line: { wideWidth: number; thinWidth: number; middle: string; edge: string; wideAlpha: number };
  bars: WaveBar[];
  particles: Array<{ x: number; y: number; radius: number; color: string }>;
}

/**
 * Advances the animation to `now` (ms) and returns what to draw, or null when
 * this frame is skipped (idle draws every other frame). Mutates `anim`.
 */
export function advanceWave(
  anim: WaveAnimation,
  input: { level: number; state: WaveState; theme: Theme },
  now: number,
): WaveFrame | null {
  const { state } = input;
  anim.idleSkip = state === "idle" && !anim.idleSkip;
  if (anim.idleSkip) return null;

  const dt = Math.min(MAX_FRAME_SECONDS, Math.max(0, (now - anim.lastFrameAt) / 1000));
  anim.lastFrameAt = now;
  const step = dt * anim.speed;
  anim.time += step;
  const t = anim.time;

  anim.smoothed = smoothLevel(anim.smoothed, state === "recording" ? input.level : 0, dt);
  const L = state === "recording" ? anim.smoothed : 0;
  const { main: base, highlight: accent } = orbHues(state, L, t);
  const light = input.theme === "light";
  const n = barCount(anim.width);

  if (
    state === "recording" &&
    anim.smoothed > RIPPLE_LEVEL &&
    anim.smoothed - anim.prevSmoothed > RIPPLE_RISE &&
    t - anim.lastRipple >= RIPPLE_GAP_SECONDS
  ) {
    anim.ripples.push({ front: 0, strength: 1 });
    anim.lastRipple = t;
  }
  anim.prevSmoothed = anim.smoothed;
  for (const r of anim.ripples) {
    r.front += RIPPLE_SPEED * n * step;
    r.strength *= Math.exp(-RIPPLE_FADE * dt);
  }
  anim.ripples = anim.ripples.filter((r) => r.strength >= RIPPLE_MIN && r.front <= n);

  const centre = (n - 1) / 2;
  const bars: WaveBar[] = [];
  for (let i = 0; i < n; i++) {
    let value = barValue(i, n, state, L, t);
    const distance = Math.abs(i - centre);
    for (const r of anim.ripples) {
      const x = (distance - r.front) / RIPPLE_FRONT_BARS;
      value += 0.6 * r.strength * Math.exp(-x * x);
    }
    bars.push({
      x: n === 1 ? anim.width / 2 : 1.25 + (i * (anim.width - 2.5)) / (n - 1),
      value,
      half: Math.max(1, value * 0.42 * anim.height),
      color: hsla(base, 92, (light ? 46 : 58) + 24 * value, 0.25 + 0.6 * value),
    });
  }

  const middleAlpha = 0.5 * (0.55 + 0.2 * Math.sin(1.3 * t) + 0.35 * L);
  const lineLightness = light ? 50 : 60;
  const motion = state === "recording" ? 0.6 + 2.5 * L : state === "idle" ? 0.35 : 1.4;
  const particles: WaveFrame["particles"] = [];
  for (const p of anim.particles) {
    p.x += p.speed * anim.width * motion * step;
    p.x = ((p.x % anim.width) + anim.width) % anim.width;
    const twinkle = 0.5 + 0.5 * Math.sin(2.2 * t + p.phase);
    particles.push({
      x: p.x,
      y: anim.height / 2 + p.offset + 2 * Math.sin(1.1 * t + p.phase),
      radius: p.size,
      color: hsla(accent, 95, light ? 50 : 70, (0.15 + 0.45 * twinkle) * (state === "idle" ? 0.6 : 0.6 + 0.6 * L)),
    });
  }

  return {
    dt,
    level: L,
    base,
    accent,
    blend: light ? "source-over" : "lighter",
    line: {
      wideWidth: Math.max(4, 0.16 * anim.height),
      thinWidth: 1.2,
      middle: hsla(base, 92, lineLightness, middleAlpha),
      edge: hsla(base, 92, lineLightness, 0),
      wideAlpha: 0.35,
    },
    bars,
    particles,
  };
}
