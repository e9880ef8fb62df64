// The pill's short sound cues, synthesised with WebAudio: a rising pair of
// tones when a recording starts, a falling pair when it stops, one tone when
// a dictation completes. One audio context is made at the first cue and kept;
// every failure is swallowed (a cue that cannot play is silent and changes
// nothing else).

import type { Cue } from "./pillModel";

export interface Tone {
  /** Hz */
  frequency: number;
  /** seconds after the cue's start */
  offset: number;
  /** seconds */
  duration: number;
  /** peak gain */
  peak: number;
}

export const CUE_TONES: Readonly<Record<Cue, readonly Tone[]>> = {
  start: [
    { frequency: 660, offset: 0, duration: 0.06, peak: 0.08 },
    { frequency: 880, offset: 0.06, duration: 0.06, peak: 0.08 },
  ],
  stop: [
    { frequency: 880, offset: 0, duration: 0.06, peak: 0.08 },
    { frequency: 660, offset: 0.06, duration: 0.06, peak: 0.08 },
  ],
  complete: [{ frequency: 880, offset: 0, duration: 0.09, peak: 0.06 }],
};

/** The cue starts this long after the context's current time. */
export const CUE_LEAD_SECONDS = 0.01;
/** The gain reaches its peak this long after a tone starts. */
export const ATTACK_SECONDS = 0.008;
/** The gain falls exponentially to this by the tone's end. */
export const RELEASE_FLOOR = 0.0005;
/** The oscillator runs this long past the tone's end. */
export const STOP_TAIL_SECONDS = 0.02;

/** The part of an AudioContext the cues use. */
export type CueContext = Pick<
  AudioContext,
  "state" | "currentTime" | "resume" | "createOscillator" | "createGain" | "destination"
>;

export interface CuePlayer {
  /** Plays the cue; resolves to whether the audio context runs (false when anything failed). */
  play(cue: Cue): Promise<boolean>;
}

function schedule(ctx: CueContext, tone: Tone, t0: number): void {
  const start = t0 + tone.offset;
  const end = start + tone.duration;
  const oscillator = ctx.createOscillator();
  oscillator.type = "sine";
  oscillator.frequency.setValueAtTime(tone.frequency, start);
  const gain = ctx.createGain();
  gain.gain.setValueAtTime(0, start);
  gain.gain.linearRampToValueAtTime(tone.peak, start + ATTACK_SECONDS);
  gain.gain.exponentialRampToValueAtTime(RELEASE_FLOOR, end);
  oscillator.connect(gain);
  gain.connect(ctx.destination);
  oscillator.start(start);
  oscillator.stop(end + STOP_TAIL_SECONDS);
}

/** A player over contexts from `makeContext` (the page's AudioContext by default), made at the first cue. */
export function createCuePlayer(
  makeContext: () => CueContext = () => new AudioContext(),
): CuePlayer {
  let context: CueContext | null = null;
  return {
    async play(cue) {
      try {
        context ??= makeContext();
        const ctx = context;
        // A suspended context plays the tones once it resumes: their times
        // are in the context's own clock, which stands still until then.
        const resumed = ctx.state === "suspended" ? ctx.resume() : null;
        const t0 = ctx.currentTime + CUE_LEAD_SECONDS;
        for (const tone of CUE_TONES[cue]) schedule(ctx, tone, t0);
        if (resumed) await resumed;
        return ctx.state === "running";
      } catch {
        return false;
      }
    },
  };
}
