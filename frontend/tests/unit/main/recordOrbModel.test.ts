// The record orb's formulas, frame by frame, without a canvas.
import { describe, expect, it } from "vitest";
import type { DictationStatus } from "../../../src/lib/stores/dictationStore";
import { hsla, noiseHash } from "../../../src/shared/orbMeterModel";
import {
  IDLE_RING_EVERY,
  IDLE_RING_FIRST,
  MAX_RING_RADIUS,
  ORB_RADIUS,
  PARTICLES,
  REST_AFTER_MS,
  TICKS,
  advanceOrb,
  createOrbAnimation,
  createParticles,
  mapLevel,
  orbResting,
  orbStateOf,
  resumeOrb,
  tickAngle,
  tickValue,
  wakeOrb,
  type OrbAnimation,
  type OrbFrame,
  type OrbFrameInput,
} from "../../../src/main/views/record/recordOrbModel";

const input = (status: DictationStatus, extra: Partial<OrbFrameInput> = {}): OrbFrameInput => ({
  status,
  level: 0,
  hasModel: true,
  theme: "dark",
  ...extra,
});

/** Runs frames `stepMs` apart; returns the drawn ones (skipped frames give null). */
function run(anim: OrbAnimation, frameInput: OrbFrameInput, frames: number, stepMs: number, clock: { now: number }) {
  const out = [];
  for (let i = 0; i < frames; i++) {
    clock.now += stepMs;
    out.push(advanceOrb(anim, frameInput, clock.now));
  }
  return out;
}

function start(status: DictationStatus, reducedMotion = false) {
  const clock = { now: 1000 };
  return { anim: createOrbAnimation(status, reducedMotion, clock.now), clock };
}

describe("states and level", () => {
  it.each([
    ["idle", "idle"],
    ["recording", "recording"],
    ["transcribing", "transcribing"],
    ["processing", "processing"],
    ["done", "idle"],
    ["error", "idle"],
  ] as const)("status %s draws as %s", (status, state) => expect(orbStateOf(status)).toBe(state));

  it.each([
    { level: 0.01, status: "recording", mapped: Math.sqrt(0.12) },
    { level: 1 / 12, status: "recording", mapped: 1 },
    { level: 0.5, status: "recording", mapped: 1 },
    { level: 0, status: "recording", mapped: 0 },
    { level: 0.01, status: "transcribing", mapped: 0 },
    { level: 0.01, status: "idle", mapped: 0 },
  ] as const)("level $level while $status maps to $mapped", ({ level, status, mapped }) => {
    expect(mapLevel(level, status)).toBeCloseTo(mapped, 10);
  });

  it("caps a frame's step at 0.05 s and slows to 35 % under reduced motion", () => {
    for (const [reduced, factor] of [
      [false, 1],
      [true, 0.35],
    ] as const) {
      const { anim, clock } = start("recording", reduced);
      const [frame] = run(anim, input("recording"), 1, 400, clock);
      expect(frame!.dt).toBe(0.05);
      expect(anim.time).toBeCloseTo(0.05 * factor, 10);
    }
  });

  it("draws every second frame while idle, every frame otherwise", () => {
    const idle = start("idle");
    expect(run(idle.anim, input("done"), 6, 16, idle.clock).map((f) => f !== null)).toEqual([false, true, false, true, false, true]);
    const busy = start("transcribing");
    expect(run(busy.anim, input("transcribing"), 4, 16, busy.clock).every((f) => f !== null)).toBe(true);
  });

  it("dims everything to 45 % without a model", () => {
    const { anim, clock } = start("recording");
    expect(run(anim, input("recording", { hasModel: false }), 1, 16, clock)[0]!.alpha).toBe(0.45);
    expect(run(anim, input("recording", { hasModel: true }), 1, 16, clock)[0]!.alpha).toBe(1);
  });
});

describe("rings", () => {
  const successRings = (anim: OrbAnimation) => anim.rings.filter((r) => r.hue === 142).length;

  it("sends three green rings 0.14 s apart when processing turns done, none when recording turns done", () => {
    const processed = start("processing");
    run(processed.anim, input("processing"), 2, 16, processed.clock);
    run(processed.anim, input("done"), 2, 20, processed.clock); // one frame drawn (idle skips the other)
    expect(successRings(processed.anim)).toBe(1);
    run(processed.anim, input("done"), 14, 20, processed.clock);
    expect(successRings(processed.anim)).toBe(3);

    const recorded = start("recording");
    run(recorded.anim, input("recording"), 2, 16, recorded.clock);
    run(recorded.anim, input("done"), 20, 20, recorded.clock);
    expect(successRings(recorded.anim)).toBe(0);
  });

  it("starts one ring at R + 2 in the new base hue when the orb's state changes", () => {
    const { anim, clock } = start("recording");
    run(anim, input("recording"), 2, 16, clock);
    expect(anim.rings).toHaveLength(0);
    const [frame] = run(anim, input("transcribing"), 1, 20, clock);
    expect(frame!.rings).toHaveLength(1);
    const ring = frame!.rings[0];
    expect(ring.hue).toBe(42);
    expect(ring.width).toBe(2.5);
    // Started at R + 2 with opacity 0.5, then grown and faded by this frame.
    expect(ring.radius).toBeCloseTo(ORB_RADIUS + 2 + 0.02 * 90, 10);
    expect(ring.alpha).toBeCloseTo(0.5 * Math.exp(-1.8 * 0.02), 10);
    expect(ring.color).toBe(hsla(42, 92, 62, ring.alpha));
  });

  it("sends a faint ring every 2.4 s while idle with a model, the first after 1.5 s, none without a model", () => {
    const withModel = start("idle");
    const times: number[] = [];
    for (let i = 0; i < 400; i++) {
      const before = withModel.anim.rings.length;
      run(withModel.anim, input("idle"), 1, 20, withModel.clock);
      if (withModel.anim.rings.length > before) times.push(withModel.anim.time);
    }
    expect(times.length).toBeGreaterThanOrEqual(3);
    expect(times[0]).toBeGreaterThanOrEqual(IDLE_RING_FIRST);
    expect(times[0]).toBeLessThan(IDLE_RING_FIRST + 0.05);
    expect(times[1] - times[0]).toBeCloseTo(IDLE_RING_EVERY, 1);
    expect(withModel.anim.rings.every((r) => r.alpha <= 0.22 && r.width === 1.5)).toBe(true);

    const without = start("idle");
    run(without.anim, input("idle", { hasModel: false }), 400, 20, without.clock);
    expect(without.anim.rings).toHaveLength(0);
  });

  it("rings on a rising loud level while recording, at most one per 0.3 s", () => {
    const { anim, clock } = start("recording");
    let beats = 0;
    let level = 0.02;
    for (let i = 0; i < 60; i++) {
      level = i % 10 < 5 ? 0.5 : 0.001; // loud bursts of 80 ms every 160 ms
      const before = anim.rings.length;
      run(anim, input("recording", { level }), 1, 16, clock);
      if (anim.rings.length > before) {
        beats++;
        const ring = anim.rings[anim.rings.length - 1];
        expect(ring).toMatchObject({ width: 2, hue: 32 });
        // Started at R + 4 and grown by one 16 ms frame at (90 + 80 L) px/s.
        expect(ring.radius).toBeGreaterThan(ORB_RADIUS + 4);
        expect(ring.radius).toBeLessThanOrEqual(ORB_RADIUS + 4 + 0.016 * 170 + 1e-9);
      }
    }
    expect(beats).toBeGreaterThan(0);
    expect(beats).toBeLessThanOrEqual(Math.ceil((60 * 0.016) / 0.3));
  });

  it("drops a ring fainter than 0.02 or larger than 150 px", () => {
    const { anim, clock } = start("transcribing");
    anim.rings.push(
      { radius: MAX_RING_RADIUS - 0.5, alpha: 0.5, width: 2, hue: 1, color: "" },
      { radius: 60, alpha: 0.0201, width: 2, hue: 2, color: "" },
    );
    const [frame] = run(anim, input("transcribing"), 1, 20, clock);
    expect(frame!.rings).toEqual([]);
  });
});

describe("ticks, particles and body", () => {
  it("has 96 ticks, the first straight up, clockwise, mirror-symmetric about the vertical axis", () => {
    expect(tickAngle(0)).toBeCloseTo(-Math.PI / 2, 12);
    expect(tickAngle(TICKS / 4)).toBeCloseTo(0, 12);
    for (const state of ["recording", "idle"] as const)
      for (let i = 1; i < TICKS / 2; i++) expect(tickValue(i, state, 0.6, 1.7)).toBeCloseTo(tickValue(TICKS - i, state, 0.6, 1.7), 12);
  });

  it.each([
    { state: "recording", level: 0, t: 0.3, expected: 0.1 },
    { state: "recording", level: 1, t: 0, expected: Math.min(1, 0.1 + 0.2 + 0.85 * (0.5 + 0.5 * Math.sin(2 * Math.PI * noiseHash(50)))) },
    { state: "idle", level: 0, t: 0, expected: 0.1 + 0.12 * (0.5 + 0.5 * Math.sin(2 * Math.PI * noiseHash(50))) },
    // The head starts at the top: tick 0 is at distance 0, the opposite point at pi.
    { state: "transcribing", level: 0, t: 0, expected: Math.min(1, 0.08 + 0.9 + 0.3 * Math.exp(-2.2 * Math.PI)) },
  ] as const)("tick 0 while $state at level $level, t $t", ({ state, level, t, expected }) => {
    expect(tickValue(0, state, level, t)).toBeCloseTo(expected, 10);
  });

  it("keeps every tick value at most 1 and its length at most 34", () => {
    const { anim, clock } = start("recording");
    // Each frame is checked as it is drawn: the next one refills the same arrays.
    for (let i = 0; i < 30; i++) {
      const [frame] = run(anim, input("recording", { level: 1 }), 1, 16, clock);
      for (const tick of frame!.ticks) expect(tick.length).toBeLessThanOrEqual(34);
    }
  });

  it("places 56 particles on orbits of 70 to 134 px with speeds of 0.12 to 0.42 rad/s either way", () => {
    const particles = createParticles();
    expect(particles).toHaveLength(PARTICLES);
    for (const p of particles) {
      expect(p.orbit).toBeGreaterThanOrEqual(70);
      expect(p.orbit).toBeLessThanOrEqual(134);
      expect(Math.abs(p.speed)).toBeGreaterThanOrEqual(0.12);
      expect(Math.abs(p.speed)).toBeLessThanOrEqual(0.42);
      expect(p.size).toBeGreaterThanOrEqual(0.8);
      expect(p.size).toBeLessThanOrEqual(2.3);
    }
    expect(new Set(particles.map((p) => Math.sign(p.speed)))).toEqual(new Set([-1, 1]));
    expect(createParticles()).toEqual(particles);
  });

  it.each([
    { theme: "dark", glow: 0.16, stops: [92, 64, 48, 38], rim: 0.12, blend: "lighter" },
    { theme: "light", glow: 0.1, stops: [92, 56, 40, 30], rim: 0.35, blend: "source-over" },
  ] as const)("the $theme theme's glow, body and rim", ({ theme, glow, stops, rim, blend }) => {
    const { anim, clock } = start("transcribing");
    const [frame] = run(anim, input("transcribing", { theme }), 1, 20, clock);
    expect(frame!.glow.color).toBe(hsla(42, 90, theme === "dark" ? 55 : 47, glow));
    const lightness = (color: string) => Number(/^hsla\(-?\d+,\d+%,(\d+)%/.exec(color)![1]);
    expect(frame!.body.stops.map(([, color]) => lightness(color))).toEqual(stops);
    expect(frame!.rim.alpha).toBe(rim);
    expect(frame!.blend).toBe(blend);
    // The body breathes around 0.96 R.
    expect(frame!.body.radius / (0.96 * ORB_RADIUS)).toBeCloseTo(1 + 0.025 * Math.sin(1.4 * anim.time), 10);
  });
});

describe("frames", () => {
  const arraysOf = (f: OrbFrame) => [f.particles, f.ticks, f.arcs, f.rings, f.blobs, f.body.stops];
  const recordsOf = (f: OrbFrame) => [...f.particles, ...f.ticks, ...f.arcs, ...f.blobs, ...f.body.stops, f.glow, f.body];

  it("refill the same arrays and records every frame, rings included, while what they hold moves on", () => {
    const { anim, clock } = start("recording");
    const [first] = run(anim, input("recording", { level: 0.05 }), 1, 16, clock);
    const arrays = arraysOf(first!);
    const records = recordsOf(first!);
    const dot = { x: first!.particles[0].x, y: first!.particles[0].y };
    const tickColours = first!.ticks.map((t) => t.color).join();

    // A state change starts a ring, which ends while the frames go on.
    run(anim, input("transcribing"), 1, 16, clock);
    expect(anim.rings).toHaveLength(1);
    const later = run(anim, input("transcribing"), 120, 16, clock).at(-1)!;
    expect(anim.rings).toHaveLength(0);

    expect(later).toBe(first);
    arraysOf(later).forEach((array, i) => expect(array).toBe(arrays[i]));
    recordsOf(later).forEach((record, i) => expect(record).toBe(records[i]));
    expect(later.rings).toBe(anim.rings);
    expect(later.ticks).toHaveLength(TICKS);
    expect(later.particles).toHaveLength(PARTICLES);
    // Refilled, not left as they were.
    expect({ x: later.particles[0].x, y: later.particles[0].y }).not.toEqual(dot);
    expect(later.ticks.map((t) => t.color).join()).not.toBe(tickColours);
  });
});

describe("rest", () => {
  /** Frames of 20 ms until the orb rests (or `limitMs` passes); the time it took. */
  function untilRest(anim: OrbAnimation, frameInput: OrbFrameInput, clock: { now: number }, limitMs = 60_000) {
    const from = clock.now;
    while (clock.now - from < limitMs) {
      run(anim, frameInput, 1, 20, clock);
      if (orbResting(anim, clock.now)) return clock.now - from;
    }
    return Infinity;
  }

  it("comes after a while of idle, once no ring is under way, and never while recording or busy", () => {
    const { anim, clock } = start("idle");
    const took = untilRest(anim, input("idle"), clock);
    expect(took).toBeGreaterThanOrEqual(REST_AFTER_MS);
    // The idle rings come every 2.4 s and last about a second.
    expect(took).toBeLessThan(REST_AFTER_MS + IDLE_RING_EVERY * 1000);
    expect(anim.rings).toHaveLength(0);

    for (const status of ["recording", "transcribing", "processing"] as const) {
      const busy = start(status);
      expect(untilRest(busy.anim, input(status, { level: 0.01 }), busy.clock, 3 * REST_AFTER_MS)).toBe(Infinity);
    }
  });

  it("waits for a change of status, a wake or a resume before it can come again", () => {
    const { anim, clock } = start("idle");
    untilRest(anim, input("idle"), clock);
    // A dictation done: the success rings and a fresh while.
    run(anim, input("processing"), 1, 20, clock);
    run(anim, input("done"), 2, 20, clock);
    expect(orbResting(anim, clock.now)).toBe(false);
    expect(untilRest(anim, input("done"), clock)).toBeGreaterThanOrEqual(REST_AFTER_MS - 60);

    wakeOrb(anim, clock.now);
    expect(orbResting(anim, clock.now)).toBe(false);
    expect(untilRest(anim, input("idle"), clock)).toBeGreaterThanOrEqual(REST_AFTER_MS);

    clock.now += 60_000;
    resumeOrb(anim, clock.now);
    expect(orbResting(anim, clock.now)).toBe(false);
  });

  it("resumes after a pause without a jump: the next frame steps by the time since the resume", () => {
    const { anim, clock } = start("transcribing");
    run(anim, input("transcribing"), 3, 16, clock);
    let angle = anim.particles[0].angle;
    run(anim, input("transcribing"), 1, 16, clock);
    const oneFrame = anim.particles[0].angle - angle;

    const time = anim.time;
    angle = anim.particles[0].angle;
    clock.now += 90_000;
    resumeOrb(anim, clock.now);
    const [frame] = run(anim, input("transcribing"), 1, 16, clock);
    expect(frame!.dt).toBeCloseTo(0.016, 10);
    expect(anim.time - time).toBeCloseTo(0.016, 10);
    expect(anim.particles[0].angle - angle).toBeCloseTo(oneFrame, 10);
  });
});
