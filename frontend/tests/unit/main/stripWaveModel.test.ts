// The strip wave's formulas, frame by frame, without a canvas.
import { describe, expect, it } from "vitest";
import { hsla, noiseHash } from "../../../src/shared/orbMeterModel";
import {
  advanceWave,
  barCount,
  barValue,
  createWaveAnimation,
  particleCount,
  sweepValue,
  type WaveAnimation,
  type WaveState,
} from "../../../src/main/strip/stripWaveModel";

function run(anim: WaveAnimation, level: number, state: WaveState, frames: number, stepMs: number, clock: { now: number }, theme: "dark" | "light" = "dark") {
  const out = [];
  for (let i = 0; i < frames; i++) {
    clock.now += stepMs;
    out.push(advanceWave(anim, { level, state, theme }, clock.now));
  }
  return out;
}

describe("sizes", () => {
  it.each([
    { width: 300, bars: 60, particles: 17 },
    { width: 60, bars: 16, particles: 8 },
    { width: 81, bars: 16, particles: 8 },
    { width: 500, bars: 100, particles: 28 },
  ])("$width px: $bars bars, $particles particles", ({ width, bars, particles }) => {
    expect(barCount(width)).toBe(bars);
    expect(particleCount(width)).toBe(particles);
    expect(createWaveAnimation(width, 28, false, 0).particles).toHaveLength(particles);
  });
});

describe("bar values", () => {
  it("recording and idle patterns are mirror-symmetric", () => {
    const n = 60;
    for (const state of ["recording", "idle"] as const)
      for (let i = 0; i < n / 2; i++) expect(barValue(i, n, state, 0.7, 2.3)).toBeCloseTo(barValue(n - 1 - i, n, state, 0.7, 2.3), 12);
  });

  it.each([
    { state: "recording", level: 0, expected: 0.1 },
    { state: "recording", level: 1, expected: 0.1 + 0.25 + 0.8 * (0.5 + 0.5 * Math.sin(2 * Math.PI * noiseHash(50))) },
    { state: "idle", level: 1, expected: 0.1 + 0.14 * (0.5 + 0.5 * Math.sin(2 * Math.PI * noiseHash(50))) },
  ] as const)("bar 0 at t 0 while $state at level $level", ({ state, level, expected }) => {
    expect(barValue(0, 60, state, level, 0)).toBeCloseTo(expected, 12);
  });

  it("sweeps a bright front from left to right with a steep lead and a long tail", () => {
    const n = 90;
    // At t = 1 the front is at (0.55 - 0.15) x 89 = 35.6.
    const values = Array.from({ length: n }, (_, i) => sweepValue(i, n, 1));
    const peak = values.indexOf(Math.max(...values));
    // The brightest bar is the first one the front has not yet passed (0.95 lead against a 0.9 tail).
    expect(peak).toBe(36);
    expect(values[35]).toBeCloseTo(0.08 + 0.9 * Math.exp((0.9 * (35 - 35.6)) / 10), 12);
    expect(values[36]).toBeCloseTo(0.08 + 0.95 * Math.exp(-1.5 * ((36 - 35.6) / 10) ** 2), 12);
    // Ten bars ahead is darker than ten bars behind: steep lead, long tail.
    expect(values[46]).toBeLessThan(values[25]);
    // The front wraps after 1.3 / 0.55 s.
    expect(sweepValue(10, n, 1 + 1.3 / 0.55)).toBeCloseTo(sweepValue(10, n, 1), 9);
  });
});

describe("frames", () => {
  it("draws every second frame while idle and caps the step at 0.05 s, 35 % under reduced motion", () => {
    const clock = { now: 0 };
    const idle = createWaveAnimation(300, 28, false, 0);
    expect(run(idle, 0, "idle", 4, 16, clock).map((f) => f !== null)).toEqual([false, true, false, true]);
    const reduced = createWaveAnimation(300, 28, true, clock.now);
    const [frame] = run(reduced, 0, "processing", 1, 500, clock);
    expect(frame!.dt).toBe(0.05);
    expect(reduced.time).toBeCloseTo(0.0175, 12);
  });

  it("counts the level only while recording", () => {
    const clock = { now: 0 };
    const anim = createWaveAnimation(300, 28, false, 0);
    const [rec] = run(anim, 0.8, "recording", 1, 60, clock);
    expect(rec!.level).toBeCloseTo(0.8 * (1 - Math.exp(-0.05 / 0.06)), 12);
    const [busy] = run(anim, 0.8, "transcribing", 1, 16, clock);
    expect(busy!.level).toBe(0);
  });

  it("sizes bars as max(1, value x 0.42 x height) in the base hue, lighter on the dark theme", () => {
    const clock = { now: 0 };
    for (const theme of ["dark", "light"] as const) {
      const anim = createWaveAnimation(300, 28, false, clock.now);
      const [frame] = run(anim, 0, "processing", 1, 16, clock, theme);
      for (const bar of frame!.bars) {
        expect(bar.half).toBeCloseTo(Math.max(1, bar.value * 0.42 * 28), 12);
        expect(bar.color).toBe(hsla(258, 92, (theme === "dark" ? 58 : 46) + 24 * bar.value, 0.25 + 0.6 * bar.value));
      }
      expect(frame!.blend).toBe(theme === "dark" ? "lighter" : "source-over");
      expect(frame!.line.wideWidth).toBe(Math.max(4, 0.16 * 28));
    }
  });

  it("sends a ripple out from the centre on a loud rise, at most one per 0.25 s, until it fades", () => {
    const clock = { now: 0 };
    const anim = createWaveAnimation(300, 28, false, 0);
    run(anim, 0, "recording", 3, 16, clock);
    expect(anim.ripples).toHaveLength(0);
    run(anim, 1, "recording", 4, 16, clock);
    expect(anim.ripples).toHaveLength(1);
    const [frame] = run(anim, 1, "recording", 1, 16, clock);
    expect(anim.ripples).toHaveLength(1);
    // The ripple lifts some bars above the level-only pattern.
    const lifted = frame!.bars.some((b, i) => b.value - barValue(i, 60, "recording", frame!.level, anim.time) > 0.05);
    expect(lifted).toBe(true);
    // Quiet from now on: the ripple travels past the bar count or fades, and is dropped.
    run(anim, 0, "recording", 80, 16, clock);
    expect(anim.ripples).toHaveLength(0);
  });
});
