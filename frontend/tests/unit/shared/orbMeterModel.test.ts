import { describe, expect, it } from "vitest";
import {
  TICK_COUNT,
  advanceOrb,
  angularDistance,
  createOrbAnimation,
  hsla,
  noiseHash,
  orbGeometry,
  tickIntensity,
  type OrbAnimation,
  type OrbFrame,
  type OrbGeometry,
  type OrbState,
} from "../../../src/shared/orbMeterModel";

const SIZE = 100;

/** Runs `frames` frames `stepMs` apart; returns the drawn frames (idle skips give null). */
function run(
  anim: OrbAnimation,
  geom: OrbGeometry,
  input: { level: number; state: OrbState },
  frames: number,
  stepMs: number,
): Array<OrbFrame | null> {
  const out: Array<OrbFrame | null> = [];
  for (let i = 0; i < frames; i++) {
    clock.now += stepMs;
    out.push(advanceOrb(anim, geom, input, clock.now));
  }
  return out;
}

// The frame clock (ms); each test's animation starts from it.
const clock = { now: 1000 };

function start(state: OrbState, reducedMotion = false) {
  return { anim: createOrbAnimation(state, clock.now), geom: orbGeometry(SIZE, reducedMotion) };
}

describe("level smoothing", () => {
  it.each([
    { name: "a jump from 0 to 1 follows with 60 ms", from: 0, to: 1, seconds: 0.06 },
    { name: "a drop from 1 to 0 follows with 280 ms", from: 1, to: 0, seconds: 0.28 },
  ])("$name", ({ from, to, seconds }) => {
    const { anim, geom } = start("recording");
    anim.smoothed = from;
    anim.prevSmoothed = from;
    const frames = Math.round((seconds * 1000) / 10);
    run(anim, geom, { level: to, state: "recording" }, frames, 10);
    // After one time constant the gap has shrunk to 1/e.
    expect(Math.abs(to - anim.smoothed)).toBeCloseTo(Math.exp(-1), 3);
  });

  it("outside recording the target and the effective level are 0", () => {
    const { anim, geom } = start("transcribing");
    anim.smoothed = 0.8;
    const [frame] = run(anim, geom, { level: 1, state: "transcribing" }, 1, 16);
    expect(frame!.level).toBe(0);
    expect(anim.smoothed).toBeLessThan(0.8);
  });
});

describe("ripples", () => {
  it("a change from recording to transcribing adds one ripple in the new main hue", () => {
    const { anim, geom } = start("recording");
    run(anim, geom, { level: 0, state: "recording" }, 3, 16);
    expect(anim.ripples).toHaveLength(0);
    const [frame] = run(anim, geom, { level: 0, state: "transcribing" }, 1, 20);
    expect(frame!.ripples).toHaveLength(1);
    const ripple = frame!.ripples[0];
    expect(ripple.hue).toBe(42);
    // Added at the core radius, then grown and faded by this frame's step.
    expect(ripple.radius).toBeCloseTo(geom.core + 0.02 * 0.9 * SIZE, 6);
    expect(ripple.alpha).toBeCloseTo(0.6 * Math.exp(-2.6 * 0.02), 6);
    expect(ripple.color).toBe(hsla(42, 92, 62, ripple.alpha));
    run(anim, geom, { level: 0, state: "transcribing" }, 2, 20);
    expect(anim.ripples).toHaveLength(1);
  });

  it("a ripple ends at the outer radius", () => {
    const { anim, geom } = start("processing");
    const frames = run(anim, geom, { level: 0, state: "transcribing" }, 30, 20);
    expect(frames[0]!.ripples).toHaveLength(1);
    // Growth 0.9 * size per second: from radius 25 past 50 within 0.28 s.
    const last = frames.map((f) => f!.ripples.length > 0).lastIndexOf(true);
    expect(last).toBe(Math.ceil((geom.outer - geom.core) / (0.02 * 0.9 * SIZE)) - 2);
    expect(anim.ripples).toHaveLength(0);
  });

  it("a loud onset while recording beats once, in the highlight hue, then waits 0.3 s", () => {
    const { anim, geom } = start("recording");
    // Quiet speech first: below 0.5 nothing beats, and 0.3 s of animation pass.
    run(anim, geom, { level: 0.3, state: "recording" }, 40, 10);
    expect(anim.ripples).toHaveLength(0);
    const frames = run(anim, geom, { level: 1, state: "recording" }, 10, 10);
    const beatFrames = frames.filter((f) => f!.ripples.some((r) => r.hue === 32));
    expect(beatFrames.length).toBeGreaterThan(0);
    expect(anim.ripples).toHaveLength(1);
    expect(anim.ripples[0]).toMatchObject({ hue: 32 });
    expect(anim.ripples[0].alpha).toBeLessThan(0.45);
    expect(anim.lastBeat).toBeGreaterThan(0.4);
  });

  it("a steady level makes no beat", () => {
    const { anim, geom } = start("recording");
    anim.smoothed = 0.9;
    anim.prevSmoothed = 0.9;
    run(anim, geom, { level: 0.9, state: "recording" }, 20, 16);
    expect(anim.ripples).toHaveLength(0);
  });
});

describe("ticks", () => {
  it("transcribing: the brightest tick follows a sweep of 2.4 radians per second", () => {
    for (const time of [0, 0.5, 1.3, 2.0, 4.7]) {
      const intensities = Array.from({ length: TICK_COUNT }, (_, i) => tickIntensity(i, "transcribing", 0, time));
      const brightest = intensities.indexOf(Math.max(...intensities));
      const angle = (brightest / TICK_COUNT) * 2 * Math.PI - Math.PI / 2;
      expect(angularDistance(angle, 2.4 * time)).toBeLessThanOrEqual(Math.PI / TICK_COUNT + 1e-9);
      expect(Math.max(...intensities)).toBeLessThanOrEqual(1);
    }
  });

  it("recording: the left and right halves mirror each other and grow with the level", () => {
    for (let i = 1; i < TICK_COUNT / 2; i++) {
      expect(tickIntensity(i, "recording", 0.7, 1.1)).toBeCloseTo(tickIntensity(TICK_COUNT - i, "recording", 0.7, 1.1), 12);
    }
    expect(tickIntensity(0, "recording", 0, 1.1)).toBeCloseTo(0.15, 12);
    expect(tickIntensity(3, "recording", 1, 1.1)).toBeGreaterThan(tickIntensity(3, "recording", 0.2, 1.1));
  });

  it("idle ticks stay dim and every tick has at least 0.6 px length", () => {
    const { anim, geom } = start("idle");
    const frame = run(anim, geom, { level: 1, state: "idle" }, 2, 16)[1]!;
    for (const tick of frame.ticks) {
      expect(tick.intensity).toBeGreaterThanOrEqual(0.12);
      expect(tick.intensity).toBeLessThanOrEqual(0.28 + 1e-12);
      expect(tick.length).toBeCloseTo(Math.max(0.6, tick.intensity * geom.tickMax), 12);
    }
    expect(frame.ticks[0].angle).toBeCloseTo(-Math.PI / 2, 12);
  });
});

describe("frame timing", () => {
  it("idle draws every other frame and the drawn one spans both", () => {
    const { anim, geom } = start("idle");
    const frames = run(anim, geom, { level: 0, state: "idle" }, 4, 16);
    expect(frames.map((f) => f !== null)).toEqual([false, true, false, true]);
    expect(frames[1]!.dt).toBeCloseTo(0.032, 9);
  });

  it("other states draw every frame", () => {
    const { anim, geom } = start("processing");
    expect(run(anim, geom, { level: 0, state: "processing" }, 3, 16).every((f) => f !== null)).toBe(true);
  });

  it("a stall advances at most 50 ms", () => {
    const { anim, geom } = start("recording");
    const [frame] = run(anim, geom, { level: 0, state: "recording" }, 1, 5000);
    expect(frame!.dt).toBe(0.05);
    expect(anim.time).toBe(0.05);
  });

  it("with reduced motion the animation and the ripples run at 0.35 speed", () => {
    const normal = start("recording");
    run(normal.anim, normal.geom, { level: 0, state: "transcribing" }, 10, 20);
    const reduced = start("recording", true);
    run(reduced.anim, reduced.geom, { level: 0, state: "transcribing" }, 10, 20);
    expect(reduced.anim.time).toBeCloseTo(0.35 * normal.anim.time, 12);
    const grownNormal = normal.anim.ripples[0].radius - normal.geom.core;
    const grownReduced = reduced.anim.ripples[0].radius - reduced.geom.core;
    expect(grownReduced).toBeCloseTo(0.35 * grownNormal, 9);
  });
});

describe("hues and colours", () => {
  it.each([
    { state: "recording" as const, level: 0.5, main: 11, highlight: 32 },
    { state: "transcribing" as const, level: 0, main: 42, highlight: 52 },
    { state: "processing" as const, level: 0, main: 258, highlight: 224 },
  ])("$state", ({ state, level, main, highlight }) => {
    const { anim, geom } = start(state);
    anim.smoothed = level;
    anim.prevSmoothed = level;
    const [frame] = run(anim, geom, { level, state }, 1, 16);
    expect(frame!.main).toBeCloseTo(main, 9);
    expect(frame!.highlight).toBe(highlight);
  });

  it("idle breathes around 215 with the highlight 28 below", () => {
    const { anim, geom } = start("idle");
    const frame = run(anim, geom, { level: 0, state: "idle" }, 2, 16)[1]!;
    expect(frame.main).toBeCloseTo(215 + 14 * Math.sin(0.22 * anim.time), 9);
    expect(frame.highlight).toBeCloseTo(frame.main - 28, 9);
  });

  it("writes whole h, s and l and alpha to three decimals", () => {
    expect(hsla(215.6, 92, 58.4, 0.30049)).toBe("hsla(216,92%,58%,0.3)");
    expect(hsla(6, 92, 62, 0.123456)).toBe("hsla(6,92%,62%,0.123)");
  });

  it("noiseHash is repeatable and in [0, 1)", () => {
    for (const x of [0, 1, 17, 50, 86, -3]) {
      expect(noiseHash(x)).toBe(noiseHash(x));
      expect(noiseHash(x)).toBeGreaterThanOrEqual(0);
      expect(noiseHash(x)).toBeLessThan(1);
    }
    expect(noiseHash(1)).not.toBe(noiseHash(2));
  });
});

it("the core breathes and swells with the level", () => {
  const { anim, geom } = start("recording");
  anim.smoothed = 1;
  anim.prevSmoothed = 1;
  const [frame] = run(anim, geom, { level: 1, state: "recording" }, 1, 16);
  expect(frame!.core.radius).toBeCloseTo(geom.core * (1 + 0.03 * Math.sin(1.4 * anim.time)) * (1 + 0.12 * frame!.level), 9);
  expect(frame!.core.stops.map(([offset]) => offset)).toEqual([0, 0.35, 0.8, 1]);
  expect(frame!.glows).toHaveLength(2);
  expect(frame!.glows[0].radius).toBeCloseTo(0.6 * frame!.core.radius, 9);
});
