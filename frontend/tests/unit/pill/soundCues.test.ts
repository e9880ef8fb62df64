import { describe, expect, it, vi } from "vitest";
import { createCuePlayer, type CueContext } from "../../../src/pill/soundCues";
import type { Cue } from "../../../src/pill/pillModel";

interface ParamCall {
  op: string;
  value: number;
  at: number;
}

/** An audio context that records each tone it is asked to play. */
function fakeContext(state: AudioContextState = "running", currentTime = 5) {
  const tones: { type: string; frequency: ParamCall[]; gain: ParamCall[]; start: number; stop: number; wired: string[] }[] =
    [];
  const param = (calls: ParamCall[]) => ({
    setValueAtTime: (value: number, at: number) => calls.push({ op: "set", value, at }),
    linearRampToValueAtTime: (value: number, at: number) => calls.push({ op: "linear", value, at }),
    exponentialRampToValueAtTime: (value: number, at: number) => calls.push({ op: "exponential", value, at }),
  });
  const destination = { name: "destination" };
  const ctx = {
    state,
    currentTime,
    destination,
    resume: vi.fn(async () => {
      ctx.state = "running";
    }),
    createOscillator: vi.fn(() => {
      const tone = { type: "", frequency: [] as ParamCall[], gain: [] as ParamCall[], start: -1, stop: -1, wired: [] as string[] };
      tones.push(tone);
      const oscillator = {
        set type(value: string) {
          tone.type = value;
        },
        frequency: param(tone.frequency),
        connect: (node: { name: string }) => tone.wired.push(`oscillator->${node.name}`),
        start: (at: number) => (tone.start = at),
        stop: (at: number) => (tone.stop = at),
      };
      return oscillator;
    }),
    createGain: vi.fn(() => {
      const tone = tones[tones.length - 1];
      return {
        name: "gain",
        gain: param(tone.gain),
        connect: (node: { name: string }) => tone.wired.push(`gain->${node.name}`),
      };
    }),
  };
  return { ctx, tones };
}

describe("the sound cues", () => {
  it.each<[Cue, { frequency: number; start: number; duration: number; peak: number }[]]>([
    ["start", [{ frequency: 660, start: 5.01, duration: 0.06, peak: 0.08 }, { frequency: 880, start: 5.07, duration: 0.06, peak: 0.08 }]],
    ["stop", [{ frequency: 880, start: 5.01, duration: 0.06, peak: 0.08 }, { frequency: 660, start: 5.07, duration: 0.06, peak: 0.08 }]],
    ["complete", [{ frequency: 880, start: 5.01, duration: 0.09, peak: 0.06 }]],
  ])("the %s cue plays its tones through a gain envelope", async (cue, expected) => {
    const { ctx, tones } = fakeContext();
    const player = createCuePlayer(() => ctx as unknown as CueContext);
    expect(await player.play(cue)).toBe(true);
    expect(tones).toHaveLength(expected.length);
    tones.forEach((tone, i) => {
      const { frequency, start, duration, peak } = expected[i];
      expect(tone.type).toBe("sine");
      expect(tone.frequency).toEqual([{ op: "set", value: frequency, at: expect.closeTo(start, 9) }]);
      expect(tone.gain.map((c) => c.op)).toEqual(["set", "linear", "exponential"]);
      expect(tone.gain[0]).toEqual({ op: "set", value: 0, at: expect.closeTo(start, 9) });
      expect(tone.gain[1]).toEqual({ op: "linear", value: peak, at: expect.closeTo(start + 0.008, 9) });
      expect(tone.gain[2]).toEqual({ op: "exponential", value: 0.0005, at: expect.closeTo(start + duration, 9) });
      expect(tone.start).toBeCloseTo(start, 9);
      expect(tone.stop).toBeCloseTo(start + duration + 0.02, 9);
      expect(tone.wired).toEqual(["oscillator->gain", "gain->destination"]);
    });
  });

  it("makes one context at the first cue and resumes it when suspended", async () => {
    const { ctx } = fakeContext("suspended");
    const make = vi.fn(() => ctx as unknown as CueContext);
    const player = createCuePlayer(make);
    expect(make).not.toHaveBeenCalled();
    expect(await player.play("start")).toBe(true);
    expect(ctx.resume).toHaveBeenCalledTimes(1);
    expect(await player.play("stop")).toBe(true);
    expect(make).toHaveBeenCalledTimes(1);
    expect(ctx.resume).toHaveBeenCalledTimes(1);
  });

  it.each<[string, (ctx: ReturnType<typeof fakeContext>["ctx"]) => void]>([
    ["a context that cannot be made", () => {}],
    ["an oscillator that cannot be made", (ctx) => ctx.createOscillator.mockImplementation(() => {
      throw new Error("NotSupportedError");
    })],
    ["a context that refuses to resume", (ctx) => {
      ctx.state = "suspended";
      ctx.resume.mockRejectedValue(new Error("not allowed"));
    }],
  ])("%s is silent and says so", async (name, breakIt) => {
    const { ctx } = fakeContext();
    breakIt(ctx);
    const player = createCuePlayer(() => {
      if (name.startsWith("a context that cannot")) throw new Error("no audio");
      return ctx as unknown as CueContext;
    });
    await expect(player.play("complete")).resolves.toBe(false);
  });
});
