// The record orb's animation as plain arithmetic: one call per animation
// frame advances the state and returns everything that frame draws (glow,
// particles, ticks, orbit arcs, rings, body, blobs, rim). RecordOrb.tsx only
// paints what this returns, so the formulas are tested without a canvas.

import type { DictationStatus } from "../../../lib/stores/dictationStore";
import {
  MAX_FRAME_SECONDS,
  REDUCED_MOTION_SPEED,
  angularDistance,
  displayLevel,
  hsla,
  noiseHash,
  orbHues,
  smoothLevel,
  type OrbState,
} from "../../../shared/orbMeterModel";
import type { Theme } from "../../viewIds";

export const CANVAS_SIZE = 300;
export const CENTER = CANVAS_SIZE / 2;
/** orb radius R */
export const ORB_RADIUS = 52;
export const TICKS = 96;
export const PARTICLES = 56;
export const TICK_START = ORB_RADIUS + 8;
export const TICK_MAX = 34;
/** Turn rate of the busy head, radians per second. */
export const HEAD_RATE = 2.4;
/** Idle rings: the first 1.5 s after the orb turned idle, then every 2.4 s. */
export const IDLE_RING_FIRST = 1.5;
export const IDLE_RING_EVERY = 2.4;
/** Success rings: three, 0.14 s apart. */
export const SUCCESS_RING_GAP = 0.14;
export const SUCCESS_HUE = 142;
/**
 * Idle for this long (ms of frames drawn) since the orb last changed or was
 * woken, with no ring under way, the orb comes to rest: its loop stops on the
 * last frame until the next change, hover or showing of the page.
 */
export const REST_AFTER_MS = 7000;
/** Rings end fainter than this or larger than MAX_RING_RADIUS. */
export const MIN_RING_ALPHA = 0.02;
export const MAX_RING_RADIUS = 150;

/** The orb's four states: "done" and "error" look like "idle". */
export function orbStateOf(status: DictationStatus): OrbState {
  return status === "recording" || status === "transcribing" || status === "processing" ? status : "idle";
}

/** The microphone level as the orb shows it: min(1, sqrt(level x 12)) while recording, else 0. */
export function mapLevel(level: number, status: DictationStatus): number {
  return status === "recording" ? displayLevel(level) : 0;
}

export interface Ring {
  radius: number;
  alpha: number;
  width: number;
  hue: number;
  /** the stroke colour of the last frame that drew it */
  color: string;
}

interface Particle {
  orbit: number;
  angle: number;
  /** signed, radians per second */
  speed: number;
  size: number;
  twinkle: number;
  wobble: number;
}

export interface OrbAnimation {
  speed: number;
  time: number;
  smoothed: number;
  prevSmoothed: number;
  prevState: OrbState;
  prevStatus: DictationStatus;
  lastBeat: number;
  nextIdleRing: number;
  /** animation times at which success rings are still due */
  pendingSuccess: number[];
  /** the rings under way, oldest first: the frame draws this array */
  rings: Ring[];
  particles: Particle[];
  idleSkip: boolean;
  lastFrameAt: number;
  /** when (ms) the orb last changed state or status, or was woken */
  awakeAt: number;
  /** what the last drawn frame holds, refilled in place by each frame */
  frame: OrbFrame;
}

export function createParticles(): Particle[] {
  const out: Particle[] = [];
  for (let i = 0; i < PARTICLES; i++) {
    const direction = noiseHash(i + 300) < 0.5 ? -1 : 1;
    out.push({
      orbit: ORB_RADIUS + 18 + 64 * noiseHash(i + 50),
      angle: 2 * Math.PI * noiseHash(i + 100),
      speed: direction * (0.12 + 0.3 * noiseHash(i + 200)),
      size: 0.8 + 1.5 * noiseHash(i + 400),
      twinkle: 2 * Math.PI * noiseHash(i + 500),
      wobble: 2 * Math.PI * noiseHash(i + 600),
    });
  }
  return out;
}

/** A frame with every array and record the animation fills in place, at rest values. */
function createFrame(rings: Ring[]): OrbFrame {
  const color = "";
  return {
    dt: 0,
    level: 0,
    base: 0,
    accent: 0,
    alpha: 1,
    blend: "lighter",
    glow: { inner: 0.4 * ORB_RADIUS, outer: 140, color, clear: color },
    particles: Array.from({ length: PARTICLES }, () => ({ x: CENTER, y: CENTER, radius: 0, color })),
    ticks: Array.from({ length: TICKS }, (_, i) => ({ angle: tickAngle(i), value: 0, length: 0, color })),
    arcs: [
      { radius: ORB_RADIUS + 22, start: 0, length: 1.9, color },
      { radius: ORB_RADIUS + 30, start: 0, length: 0.9, color },
    ],
    rings,
    body: {
      radius: ORB_RADIUS,
      stops: [
        [0, color],
        [0.3, color],
        [0.75, color],
        [1, color],
      ],
    },
    blobs: Array.from({ length: 3 }, () => ({ x: CENTER, y: CENTER, radius: 0, color, clear: color })),
    rim: { alpha: 0.12 },
  };
}

export function createOrbAnimation(status: DictationStatus, reducedMotion: boolean, now: number): OrbAnimation {
  const rings: Ring[] = [];
  return {
    speed: reducedMotion ? REDUCED_MOTION_SPEED : 1,
    time: 0,
    smoothed: 0,
    prevSmoothed: 0,
    prevState: orbStateOf(status),
    prevStatus: status,
    lastBeat: -Infinity,
    nextIdleRing: IDLE_RING_FIRST,
    pendingSuccess: [],
    rings,
    particles: createParticles(),
    idleSkip: false,
    lastFrameAt: now,
    awakeAt: now,
    frame: createFrame(rings),
  };
}

/** Tick `i`'s value (at most 1). r1 and r2 hang on the distance from the top: mirror-symmetric. */
export function tickValue(i: number, state: OrbState, level: number, t: number): number {
  const d = Math.min(i, TICKS - i);
  const r1 = noiseHash(d);
  const r2 = noiseHash(d + 50);
  let v: number;
  if (state === "recording") {
    const w = 0.5 + 0.5 * Math.sin(t * (3 + 5 * r1) + 2 * Math.PI * r2);
    v = 0.1 + level * (0.2 + 0.85 * w);
  } else if (state === "idle") {
    v = 0.1 + 0.12 * (0.5 + 0.5 * Math.sin(t * (0.6 + 1.2 * r1) + 2 * Math.PI * r2));
  } else {
    const angle = tickAngle(i);
    const head = -Math.PI / 2 + HEAD_RATE * t;
    const p = angularDistance(angle, head);
    const q = angularDistance(angle, head + Math.PI);
    v = 0.08 + 0.9 * Math.exp(-2.2 * p) + 0.3 * Math.exp(-2.2 * q);
  }
  return Math.min(1, v);
}

/** Tick `i`'s direction in canvas radians: the first points straight up, the rest clockwise. */
export function tickAngle(i: number): number {
  return -Math.PI / 2 + (i / TICKS) * 2 * Math.PI;
}

export interface OrbFrameInput {
  status: DictationStatus;
  /** the last `audio-level` payload */
  level: number;
  hasModel: boolean;
  theme: Theme;
}

export interface OrbFrame {
  dt: number;
  level: number;
  base: number;
  accent: number;
  /** 0.45 without a model, else 1 */
  alpha: number;
  /** blending of glow, particles, ticks, arcs and rings */
  blend: GlobalCompositeOperation;
  glow: { inner: number; outer: number; color: string; clear: string };
  particles: Array<{ x: number; y: number; radius: number; color: string }>;
  ticks: Array<{ angle: number; value: number; length: number; color: string }>;
  arcs: Array<{ radius: number; start: number; length: number; color: string }>;
  rings: Ring[];
  body: { radius: number; stops: Array<[number, string]> };
  blobs: Array<{ x: number; y: number; radius: number; color: string; clear: string }>;
  rim: { alpha: number };
}

function byState(state: OrbState, recording: number, idle: number, busy: number): number {
  return state === "recording" ? recording : state === "idle" ? idle : busy;
}

function startRing(anim: OrbAnimation, radius: number, alpha: number, width: number, hue: number): void {
  anim.rings.push({ radius, alpha, width, hue, color: "" });
}

/**
 * Advances the animation to `now` (ms) with the current inputs and returns
 * what to draw, or null when this frame is skipped (idle draws every other
 * frame). Mutates `anim`. The frame returned is `anim.frame`: the same
 * arrays and records every time, refilled by each call (a frame allocates
 * nothing but its colour texts and the rings it starts).
 */
export function advanceOrb(anim: OrbAnimation, input: OrbFrameInput, now: number): OrbFrame | null {
  const state = orbStateOf(input.status);
  anim.idleSkip = state === "idle" && !anim.idleSkip;
  if (anim.idleSkip) return null;

  // 1. Time and level.
  const dt = Math.min(MAX_FRAME_SECONDS, Math.max(0, (now - anim.lastFrameAt) / 1000));
  anim.lastFrameAt = now;
  const step = dt * anim.speed;
  anim.time += step;
  const t = anim.time;
  anim.smoothed = smoothLevel(anim.smoothed, mapLevel(input.level, input.status), dt);
  const L = state === "recording" ? anim.smoothed : 0;
  const { main: base, highlight: accent } = orbHues(state, L, t);
  const light = input.theme === "light";

  if (state !== anim.prevState || input.status !== anim.prevStatus) anim.awakeAt = now;

  // 2. Rings started by this frame's moments.
  if (state !== anim.prevState) {
    startRing(anim, ORB_RADIUS + 2, 0.5, 2.5, base);
    if (state === "idle") anim.nextIdleRing = t + IDLE_RING_FIRST;
  }
  if (input.status === "done" && (anim.prevStatus === "transcribing" || anim.prevStatus === "processing")) {
    anim.pendingSuccess.push(t, t + SUCCESS_RING_GAP, t + 2 * SUCCESS_RING_GAP);
  }
  anim.prevState = state;
  anim.prevStatus = input.status;
  while (anim.pendingSuccess.length > 0 && anim.pendingSuccess[0] <= t + 1e-9) {
    anim.pendingSuccess.shift();
    startRing(anim, ORB_RADIUS + 2, 0.55, 2.5, SUCCESS_HUE);
  }
  if (state === "idle" && input.hasModel && t >= anim.nextIdleRing) {
    startRing(anim, ORB_RADIUS + 2, 0.22, 1.5, base);
    anim.nextIdleRing = t + IDLE_RING_EVERY;
  }
  if (
    state === "recording" &&
    anim.smoothed > 0.5 &&
    anim.smoothed - anim.prevSmoothed > 0.02 &&
    t - anim.lastBeat >= 0.3
  ) {
    startRing(anim, ORB_RADIUS + 4, 0.32, 2, accent);
    anim.lastBeat = t;
  }
  anim.prevSmoothed = anim.smoothed;

  const frame = anim.frame;
  frame.dt = dt;
  frame.level = L;
  frame.base = base;
  frame.accent = accent;
  frame.alpha = input.hasModel ? 1 : 0.45;
  frame.blend = light ? "source-over" : "lighter";

  // 4. Glow.
  const glowAlpha = light ? 0.1 + 0.12 * L : 0.16 + 0.2 * L;
  frame.glow.color = hsla(base, 90, light ? 47 : 55, glowAlpha);
  frame.glow.clear = hsla(base, 90, light ? 47 : 55, 0);

  // 5. Particles.
  const s = byState(state, 0.5 + 3 * L, 0.35, 1.6);
  for (let i = 0; i < PARTICLES; i++) {
    const p = anim.particles[i];
    p.angle += step * p.speed * s * 3;
    const radius = p.orbit + 5 * Math.sin(0.8 * t + p.wobble);
    const twinkle = 0.1 + 0.4 * (0.5 + 0.5 * Math.sin(2.2 * t + p.twinkle));
    const alpha = Math.min(0.85, twinkle * (state === "idle" ? 0.55 : 0.5 + 0.8 * L));
    const dot = frame.particles[i];
    dot.x = CENTER + radius * Math.cos(p.angle);
    dot.y = CENTER + radius * Math.sin(p.angle);
    dot.radius = p.size * (1 + 0.5 * L);
    dot.color = hsla(accent, 95, light ? 50 : 70, alpha);
  }

  // 6. Ticks.
  for (let i = 0; i < TICKS; i++) {
    const value = tickValue(i, state, L, t);
    const tick = frame.ticks[i];
    tick.value = value;
    tick.length = value * TICK_MAX;
    tick.color = hsla(base, 92, (light ? 46 : 58) + 22 * value, 0.2 + 0.6 * value);
  }

  // 7. Orbit arcs.
  const k = byState(state, 1 + 2 * L, 1, 2.2);
  const arcLightness = light ? 48 : 65;
  const [inner, outer] = frame.arcs;
  inner.start = 0.7 * t * k;
  inner.color = hsla(accent, 92, arcLightness, 0.4);
  outer.start = -0.4 * t * k;
  outer.color = hsla(base, 92, arcLightness, 0.3);

  // 8. Rings grow and fade; the ones that end leave the array in place.
  let kept = 0;
  for (let i = 0; i < anim.rings.length; i++) {
    const ring = anim.rings[i];
    ring.radius += step * (90 + 80 * L);
    ring.alpha *= Math.exp(-1.8 * dt);
    if (ring.alpha < MIN_RING_ALPHA || ring.radius > MAX_RING_RADIUS) continue;
    ring.color = hsla(ring.hue, 92, light ? 48 : 62, ring.alpha);
    anim.rings[kept++] = ring;
  }
  anim.rings.length = kept;

  // 9. Body.
  const bodyRadius = 0.96 * ORB_RADIUS * (1 + 0.025 * Math.sin(1.4 * t)) * (1 + 0.08 * L);
  const shade = light ? 8 : 0;
  const stops = frame.body.stops;
  frame.body.radius = bodyRadius;
  stops[0][1] = hsla(accent, 80, 92, 0.95);
  stops[1][1] = hsla(accent, 92, 64 - shade, 0.9);
  stops[2][1] = hsla(base, 92, 48 - shade, 0.92);
  stops[3][1] = hsla(base, 92, 38 - shade, 0.85);

  // 10. Blobs inside the body.
  const m = byState(state, 0.8 + 1.5 * L, 0.5, 1.3);
  for (let i = 0; i < 3; i++) {
    const a = t * m * (0.6 + 0.25 * i) + (i * 2 * Math.PI) / 3;
    const hue = accent + 18 * i;
    const blob = frame.blobs[i];
    blob.x = CENTER + Math.cos(a) * 0.38 * bodyRadius;
    blob.y = CENTER + Math.sin(1.3 * a) * 0.38 * bodyRadius;
    blob.radius = (0.45 + 0.1 * Math.sin(1.1 * t + 2 * i)) * bodyRadius;
    blob.color = hsla(hue, 95, 70, 0.35 + 0.25 * L);
    blob.clear = hsla(hue, 95, 70, 0);
  }

  // 11. Rim.
  frame.rim.alpha = light ? 0.35 : 0.12;
  return frame;
}

/** The loop starts again at `now` (ms) after a pause: the time away is not animated, and the orb is awake. */
export function resumeOrb(anim: OrbAnimation, now: number): void {
  anim.lastFrameAt = now;
  anim.awakeAt = now;
}

/** A hover or a change the frames do not see: the orb stays awake for another while. */
export function wakeOrb(anim: OrbAnimation, now: number): void {
  anim.awakeAt = now;
}

/** Whether the orb has come to rest at `now`: idle, awake for long enough, nothing under way. */
export function orbResting(anim: OrbAnimation, now: number): boolean {
  return (
    anim.prevState === "idle" &&
    now - anim.awakeAt >= REST_AFTER_MS &&
    anim.rings.length === 0 &&
    anim.pendingSuccess.length === 0
  );
}
