// The level meter's animation as plain arithmetic: one call per animation
// frame advances the state and returns everything that frame draws (ticks,
// ripples, core, glows). `OrbMeter.tsx` only paints what this returns, so the
// formulas are tested without a canvas.

export type OrbState = "idle" | "recording" | "transcribing" | "processing";

export const TICK_COUNT = 36;
/** The largest time step one frame takes, in seconds: a stall causes no jump. */
export const MAX_FRAME_SECONDS = 0.05;
/** Time constants of the level smoothing, rising and falling, in seconds. */
export const RISE_SECONDS = 0.06;
export const FALL_SECONDS = 0.28;
/** Animation speed with reduced motion. */
export const REDUCED_MOTION_SPEED = 0.35;
/** Turn rate of the transcribing/processing sweep, radians per second of animation time. */
export const SWEEP_RATE = 2.4;

/** A repeatable pseudo-random value in [0, 1) per input. */
export function noiseHash(x: number): number {
  const v = Math.sin(127.1 * x + 311.7) * 43758.5453;
  return v - Math.floor(v);
}

/** A microphone level (RMS, 0 to 1) as our meters show it: min(1, sqrt(level x 12)); 0 for none. */
export function displayLevel(level: number): number {
  return level > 0 ? Math.min(1, Math.sqrt(level * 12)) : 0;
}

/**
 * One frame of the level smoothing shared by our level animations: moves
 * `current` towards `target` by 1 - e^(-dt/tau), tau 60 ms rising and 280 ms
 * falling.
 */
export function smoothLevel(current: number, target: number, dt: number): number {
  const tau = target > current ? RISE_SECONDS : FALL_SECONDS;
  return current + (target - current) * (1 - Math.exp(-dt / tau));
}

/** hsla() text with h, s and l rounded to whole numbers and a to three decimals. */
export function hsla(h: number, s: number, l: number, a: number): string {
  return `hsla(${Math.round(h)},${Math.round(s)}%,${Math.round(l)}%,${Math.round(a * 1000) / 1000})`;
}

export interface OrbGeometry {
  size: number;
  /** centre (both coordinates) */
  center: number;
  /** outer radius: ripples end here */
  outer: number;
  /** base core radius */
  core: number;
  /** inner radius of the ticks */
  tickInner: number;
  /** longest tick */
  tickMax: number;
  /** animation speed factor */
  speed: number;
}

export function orbGeometry(size: number, reducedMotion: boolean): OrbGeometry {
  const outer = size / 2;
  return {
    size,
    center: size / 2,
    outer,
    core: 0.5 * outer,
    tickInner: 0.62 * outer,
    tickMax: 0.34 * outer,
    speed: reducedMotion ? REDUCED_MOTION_SPEED : 1,
  };
}

export interface Ripple {
  radius: number;
  alpha: number;
  hue: number;
}

/** The state carried from frame to frame. */
export interface OrbAnimation {
  smoothed: number;
  prevSmoothed: number;
  prevState: OrbState;
  lastBeat: number;
  /** animation time P, seconds scaled by the speed factor */
  time: number;
  /** oldest first */
  ripples: Ripple[];
  idleSkip: boolean;
  /** timestamp (ms) of the last drawn frame */
  lastFrameAt: number;
}

export function createOrbAnimation(state: OrbState, now: number): OrbAnimation {
  return {
    smoothed: 0,
    prevSmoothed: 0,
    prevState: state,
    lastBeat: 0,
    time: 0,
    ripples: [],
    idleSkip: false,
    lastFrameAt: now,
  };
}

export interface OrbTick {
  angle: number;
  intensity: number;
  length: number;
  color: string;
}

export interface OrbFrame {
  dt: number;
  /** effective level M */
  level: number;
  main: number;
  highlight: number;
  ticks: OrbTick[];
  /** the ripples drawn this frame, newest first */
  ripples: Array<Ripple & { color: string }>;
  core: { radius: number; stops: Array<[number, string]> };
  glows: Array<{ x: number; y: number; radius: number; color: string; clear: string }>;
}

export function orbHues(state: OrbState, level: number, time: number): { main: number; highlight: number } {
  switch (state) {
    case "recording":
      return { main: 6 + 10 * level, highlight: 32 };
    case "transcribing":
      return { main: 42, highlight: 52 };
    case "processing":
      return { main: 258, highlight: 224 };
    case "idle": {
      const main = 215 + 14 * Math.sin(0.22 * time);
      return { main, highlight: main - 28 };
    }
  }
}

/** Angular distance between two angles, in [0, pi]. */
export function angularDistance(a: number, b: number): number {
  const twoPi = 2 * Math.PI;
  const d = (((a - b) % twoPi) + twoPi) % twoPi;
  return d > Math.PI ? twoPi - d : d;
}

/** Brightness of tick `i` (0 at the top, clockwise), at most 1. */
export function tickIntensity(i: number, state: OrbState, level: number, time: number): number {
  const angle = (i / TICK_COUNT) * 2 * Math.PI - Math.PI / 2;
  const k = Math.min(i, TICK_COUNT - i);
  let intensity: number;
  if (state === "recording") {
    const w = 0.5 + 0.5 * Math.sin(time * (3 + 5 * noiseHash(k)) + 2 * Math.PI * noiseHash(k + 50));
    intensity = 0.15 + level * (0.25 + 0.8 * w);
  } else if (state === "transcribing" || state === "processing") {
    intensity = 0.12 + 0.9 * Math.exp(-2.2 * angularDistance(angle, SWEEP_RATE * time));
  } else {
    intensity = 0.12 + 0.16 * (0.5 + 0.5 * Math.sin(time * (0.6 + 1.2 * noiseHash(k)) + 2 * Math.PI * noiseHash(k + 50)));
  }
  return Math.min(1, intensity);
}

/**
 * Advances the animation to `now` (ms) with the current props and returns
 * what to draw, or null when this frame is skipped (idle draws every other
 * frame). Mutates `anim`.
 */
export function advanceOrb(
  anim: OrbAnimation,
  geom: OrbGeometry,
  input: { level: number; state: OrbState },
  now: number,
): OrbFrame | null {
  const { state } = input;
  anim.idleSkip = state === "idle" && !anim.idleSkip;
  if (anim.idleSkip) return null;

  const dt = Math.min(MAX_FRAME_SECONDS, Math.max(0, (now - anim.lastFrameAt) / 1000));
  anim.lastFrameAt = now;
  anim.time += dt * geom.speed;
  const P = anim.time;

  const target = state === "recording" ? input.level : 0;
  anim.smoothed = smoothLevel(anim.smoothed, target, dt);
  const M = state === "recording" ? anim.smoothed : 0;

  const { main, highlight } = orbHues(state, M, P);

  if (state !== anim.prevState) {
    anim.ripples.push({ radius: geom.core, alpha: 0.6, hue: main });
    anim.prevState = state;
  }
  if (
    state === "recording" &&
    anim.smoothed > 0.5 &&
    anim.smoothed - anim.prevSmoothed > 0.02 &&
    P - anim.lastBeat > 0.3
  ) {
    anim.ripples.push({ radius: geom.core, alpha: 0.45, hue: highlight });
    anim.lastBeat = P;
  }
  anim.prevSmoothed = anim.smoothed;

  const ticks: OrbTick[] = [];
  for (let i = 0; i < TICK_COUNT; i++) {
    const intensity = tickIntensity(i, state, M, P);
    ticks.push({
      angle: (i / TICK_COUNT) * 2 * Math.PI - Math.PI / 2,
      intensity,
      length: Math.max(0.6, intensity * geom.tickMax),
      color: hsla(main, 92, 58 + 24 * intensity, 0.3 + 0.6 * intensity),
    });
  }

  const drawn: OrbFrame["ripples"] = [];
  const kept: Ripple[] = [];
  for (let i = anim.ripples.length - 1; i >= 0; i--) {
    const r = anim.ripples[i];
    r.radius += dt * geom.speed * (0.9 * geom.size + 0.6 * M * geom.size);
    r.alpha *= Math.exp(-2.6 * dt);
    if (r.alpha < 0.03 || r.radius > geom.outer) continue;
    kept.unshift(r);
    drawn.push({ ...r, color: hsla(r.hue, 92, 62, r.alpha) });
  }
  anim.ripples = kept;

  const R = geom.core * (1 + 0.03 * Math.sin(1.4 * P)) * (1 + 0.12 * M);
  const glowSpeed = state === "idle" ? 0.5 : state === "recording" ? 0.8 + 1.5 * M : 1.3;
  const glows: OrbFrame["glows"] = [];
  for (let j = 0; j < 2; j++) {
    const b = P * glowSpeed * (0.7 + 0.3 * j) + j * Math.PI;
    const alpha = 0.4 + 0.25 * M;
    glows.push({
      x: geom.center + 0.4 * R * Math.cos(b),
      y: geom.center + 0.4 * R * Math.sin(1.3 * b),
      radius: 0.6 * R,
      color: hsla(highlight + 20 * j, 95, 70, alpha),
      clear: hsla(highlight + 20 * j, 95, 70, 0),
    });
  }

  return {
    dt,
    level: M,
    main,
    highlight,
    ticks,
    ripples: drawn,
    core: {
      radius: R,
      stops: [
        [0, hsla(highlight, 80, 92, 0.95)],
        [0.35, hsla(highlight, 92, 64, 0.9)],
        [0.8, hsla(main, 92, 48, 0.92)],
        [1, hsla(main, 92, 38, 0.85)],
      ],
    },
    glows,
  };
}
