// The first-run flow's rules as tables: the step flow by locale, the
// microphone diagnosis, the remaining-time text and estimate, the Next
// button, and how dictation events move the try-it step.
import { describe, expect, it } from "vitest";
import {
  LANGUAGE_OPTIONS,
  TRY_IT_START,
  downloadPercent,
  formatEta,
  isEnglishLocale,
  languageSetting,
  languageTelemetry,
  meterLevel,
  micDiagnosis,
  modelForLanguage,
  modelStatusText,
  nextButton,
  nextStep,
  previousStep,
  tryItReduce,
  updateEta,
  type NextButtonInput,
  type StepNumber,
  type TryItEvent,
  type TryItState,
} from "../../../src/main/onboarding/onboardingModel";
import { diagnosisCard, tryItFailureCard } from "../../../src/main/onboarding/onboardingTexts";

describe("the step flow", () => {
  it.each([
    { locale: "en-US", english: true },
    { locale: "en", english: true },
    { locale: "EN-gb", english: true },
    { locale: "C", english: true },
    { locale: "POSIX", english: true },
    { locale: "c.UTF-8", english: true },
    { locale: "", english: true },
    { locale: null, english: true },
    { locale: "de-DE", english: false },
    { locale: "fr", english: false },
    { locale: "cs-CZ", english: false },
  ])("locale $locale counts as English: $english", ({ locale, english }) => {
    expect(isEnglishLocale(locale)).toBe(english);
  });

  const walk = (english: boolean, move: typeof nextStep, from: StepNumber) => {
    const seen: StepNumber[] = [from];
    for (let i = 0; i < 8; i++) {
      const to = move(seen[seen.length - 1], english);
      if (to === seen[seen.length - 1]) break;
      seen.push(to);
    }
    return seen;
  };
  it.each([
    { locale: "en", english: true, forward: [1, 3, 4, 5, 6, 7, 8], backward: [8, 7, 6, 5, 4, 3, 1] },
    { locale: "de", english: false, forward: [1, 2, 3, 4, 5, 6, 7, 8], backward: [8, 7, 6, 5, 4, 3, 2, 1] },
  ])("an $locale locale goes $forward and back $backward", ({ english, forward, backward }) => {
    expect(walk(english, nextStep, 1)).toEqual(forward);
    expect(walk(english, previousStep, 8)).toEqual(backward);
  });

  it("English takes the English-only model; every other option, Other too, the multilingual one", () => {
    expect(LANGUAGE_OPTIONS.map((o) => [o.code, modelForLanguage(o)])).toEqual([
      ["en", "BaseEn"],
      ...["es", "fr", "de", "pt", "it", "nl", "ja", "zh", "hi", null].map((code) => [code, "Base"]),
    ]);
  });

  it("Other stores automatic detection and reports other; a listed language stores and reports its code", () => {
    const other = LANGUAGE_OPTIONS[LANGUAGE_OPTIONS.length - 1];
    const german = LANGUAGE_OPTIONS.find((o) => o.code === "de")!;
    expect([languageSetting(other), languageTelemetry(other), other.testSentence]).toEqual(["auto", "other", null]);
    expect([languageSetting(german), languageTelemetry(german)]).toEqual(["de", "de"]);
  });
});

describe("the microphone diagnosis", () => {
  const result = (text: string, audio_captured: boolean, rms: number) => ({ text, audio_captured, rms, audio_seconds: 2.46 });
  it.each([
    { name: "no result", r: null, diagnosis: null },
    { name: "words heard", r: result("hello there", true, 0.2), diagnosis: null },
    { name: "words heard, even with no audio flag", r: result("hi", false, 0), diagnosis: null },
    { name: "nothing captured", r: result("", false, 0.3), diagnosis: "no_audio" },
    { name: "blank text, quiet", r: result("   ", true, 0.0049), diagnosis: "silence" },
    { name: "at the threshold", r: result("", true, 0.005), diagnosis: "no_words" },
    { name: "loud but no words", r: result("", true, 0.08), diagnosis: "no_words" },
  ])("$name: $diagnosis", ({ r, diagnosis }) => {
    expect(micDiagnosis(r)).toBe(diagnosis);
  });

  it.each([
    { d: "no_audio" as const, seconds: 2.46, heading: "No audio captured", part: "Teams, Zoom, Discord, OBS" },
    { d: "silence" as const, seconds: 2.46, heading: "Your mic was on, but very quiet", part: "We captured 2.5s of audio, but" },
    { d: "silence" as const, seconds: 0, heading: "Your mic was on, but very quiet", part: "We captured audio, but" },
    { d: "no_words" as const, seconds: 3, heading: "We captured your audio but couldn't make out words", part: "(3.0s of audio)" },
  ])("the $d card with $seconds s", ({ d, seconds, heading, part }) => {
    const card = diagnosisCard(d, seconds);
    expect(card.heading).toBe(heading);
    expect(card.text).toContain(part);
  });
});

describe("formatEta", () => {
  it.each([
    [44.6, "45s"],
    [0.2, "1s"],
    [59.4, "59s"],
    [60, "1m"],
    [120, "2m"],
    [125, "2m 5s"],
    [59.6, "1m"],
    [179.6, "3m"],
    [3599.6, "1h 0m"],
    [3599, "59m 59s"],
    [3600, "1h 0m"],
    [3661, "1h 1m"],
    [0, ""],
    [-5, ""],
    [Number.NaN, ""],
    [Number.POSITIVE_INFINITY, ""],
  ])("%s seconds: %j", (seconds, text) => {
    expect(formatEta(seconds)).toBe(text);
  });
});

describe("the remaining-time estimate", () => {
  const p = (downloaded_bytes: number, total_bytes = 10_000_000) => ({ downloaded_bytes, total_bytes });
  it("sets the baseline on the first event, then divides what is left by the rate since it", () => {
    let s = updateEta(null, null, p(1_000_000), 0);
    expect(s).toEqual({ baseline: { at: 0, bytes: 1_000_000 }, eta: null });
    // Within a second of the baseline: no estimate yet.
    s = updateEta(s.baseline, s.eta, p(1_500_000), 1000);
    expect(s.eta).toBeNull();
    // 2 MB in 2 s is 1 MB/s; 7 MB left.
    s = updateEta(s.baseline, s.eta, p(3_000_000), 2000);
    expect(s.eta).toBeCloseTo(7);
    // No bytes gained since the baseline keeps the previous estimate.
    expect(updateEta({ at: 0, bytes: 3_000_000 }, 7, p(3_000_000), 5000).eta).toBe(7);
    // More than the total reads as nothing left.
    expect(updateEta({ at: 0, bytes: 0 }, null, p(12_000_000), 2000).eta).toBe(0);
  });

  it.each([
    [null, 0],
    [p(5, 0), 0],
    [p(1, 3), 33],
    [p(2, 3), 67],
    [p(12, 10), 100],
  ])("progress %j is %i percent", (progress, percent) => {
    expect(downloadPercent(progress)).toBe(percent);
  });

  it.each([
    ["idle", "idle", "Preparing…"],
    ["downloading", "idle", "Downloading…"],
    ["error", "ready", "Download failed"],
    ["complete", "preloading", "Loading speech engine…"],
    ["complete", "error", "Engine failed to load"],
    ["complete", "idle", "Ready!"],
    ["complete", "ready", "Ready!"],
  ] as const)("download %s, engine %s: %s", (download, engine, text) => {
    expect(modelStatusText(download, engine)).toBe(text);
  });
});

describe("the Next button", () => {
  const base: NextButtonInput = {
    step: 1,
    hasLanguage: true,
    modelActive: true,
    hasInputDevice: true,
    micState: "idle",
    micFailures: 0,
    micResult: null,
    tryItSucceeded: false,
  };
  const silent = { text: "", audio_captured: true, rms: 0.001, audio_seconds: 2 };
  const heard = { text: "hello", audio_captured: true, rms: 0.1, audio_seconds: 2 };
  it.each<{ name: string; input: Partial<NextButtonInput>; label: string; enabled: boolean; action?: string; outline?: boolean }>([
    { name: "welcome", input: {}, label: "Next", enabled: true },
    { name: "language, none chosen", input: { step: 2, hasLanguage: false }, label: "Next", enabled: false },
    { name: "model not yet active", input: { step: 3, modelActive: false }, label: "Next", enabled: false },
    { name: "model active", input: { step: 3 }, label: "Next", enabled: true },
    { name: "no microphone", input: { step: 4, hasInputDevice: false }, label: "Continue without a mic", enabled: true, action: "skip-no-mic", outline: true },
    { name: "mic untested", input: { step: 4 }, label: "Test your mic to continue", enabled: false },
    { name: "mic recording", input: { step: 4, micState: "recording", micFailures: 3 }, label: "Test your mic to continue", enabled: false },
    { name: "one failed test", input: { step: 4, micState: "result", micResult: silent, micFailures: 1 }, label: "Test your mic to continue", enabled: false },
    { name: "two failed tests", input: { step: 4, micState: "result", micResult: silent, micFailures: 2 }, label: "Continue anyway", enabled: true, action: "open-failure-dialog", outline: true },
    { name: "an error after a failure", input: { step: 4, micState: "error", micFailures: 2 }, label: "Continue anyway", enabled: true, action: "open-failure-dialog" },
    { name: "a pass after failures", input: { step: 4, micState: "result", micResult: heard, micFailures: 2 }, label: "Next", enabled: true, action: "next" },
    { name: "waiting for a dictation", input: { step: 7 }, label: "Waiting for your first dictation", enabled: false },
    { name: "a dictation landed", input: { step: 7, tryItSucceeded: true }, label: "It worked — continue", enabled: true },
  ])("$name: $label", ({ input, label, enabled, action, outline }) => {
    const button = nextButton({ ...base, ...input });
    expect([button.label, button.enabled]).toEqual([label, enabled]);
    if (action) expect(button.action).toBe(action);
    if (outline !== undefined) expect(button.outline).toBe(outline);
  });
});

describe("the try-it events", () => {
  const complete = (delivered: boolean, word_count: number) => ({ delivered, word_count, text: "x" });
  const run = (events: Array<[TryItEvent, unknown]>, from: TryItState = TRY_IT_START) =>
    events.reduce((s, [e, p]) => tryItReduce(s, e, p), from);
  it.each<{ name: string; events: Array<[TryItEvent, unknown]>; status: string; failure: string | null; message?: string | null }>([
    { name: "recording", events: [["recording-started", null]], status: "recording", failure: null },
    { name: "transcribing", events: [["recording-started", null], ["transcribing", null]], status: "transcribing", failure: null },
    { name: "delivered", events: [["recording-started", null], ["transcribing", null], ["pipeline-complete", complete(true, 3)]], status: "success", failure: null },
    { name: "not delivered, 3 words", events: [["pipeline-complete", complete(false, 3)]], status: "waiting", failure: "not_delivered" },
    { name: "not delivered, 0 words", events: [["recording-started", null], ["pipeline-complete", complete(false, 0)]], status: "recording", failure: null },
    { name: "focus lost, then not delivered", events: [["paste-focus-lost", null], ["pipeline-complete", complete(false, 3)]], status: "waiting", failure: "no_target" },
    { name: "silent capture", events: [["recording-started", null], ["dictation-silent-capture", null]], status: "waiting", failure: "silent" },
    { name: "empty result", events: [["dictation-empty-result", { kind: "no_words", audio_seconds: 2, rms: 0.1 }]], status: "waiting", failure: "empty" },
    { name: "target gone", events: [["paste-target-gone", null]], status: "waiting", failure: "no_target" },
    { name: "pipeline error", events: [["pipeline-error", "Engine crashed"]], status: "waiting", failure: "error", message: "Engine crashed" },
    { name: "recording error", events: [["recording-error", "No device"]], status: "waiting", failure: "error", message: "No device" },
    { name: "a new recording clears a failure", events: [["dictation-silent-capture", null], ["recording-started", null]], status: "recording", failure: null },
    { name: "a delivery after a failure", events: [["paste-focus-lost", null], ["recording-started", null], ["pipeline-complete", complete(true, 2)]], status: "success", failure: null },
    { name: "a new attempt can show not delivered again", events: [["paste-focus-lost", null], ["recording-started", null], ["pipeline-complete", complete(false, 2)]], status: "waiting", failure: "not_delivered" },
  ])("$name", ({ events, status, failure, message }) => {
    const s = run(events);
    expect([s.status, s.failure?.kind ?? null]).toEqual([status, failure]);
    if (message !== undefined) expect(s.failure?.message).toBe(message);
  });

  it.each([
    { kind: "silent" as const, mode: "toggle" as const, part: "Settings → Microphone" },
    { kind: "empty" as const, mode: "push_to_talk" as const, part: "Hold Ctrl+Alt+D a beat before" },
    { kind: "empty" as const, mode: "toggle" as const, part: "Press Ctrl+Alt+D, wait half a second" },
    { kind: "no_target" as const, mode: "toggle" as const, part: "whichever window had the cursor" },
    { kind: "not_delivered" as const, mode: "toggle" as const, part: "so Ctrl+V pastes it" },
  ])("the $kind card ($mode) says $part", ({ kind, mode, part }) => {
    expect(tryItFailureCard({ kind, message: null }, mode, "Ctrl+Alt+D").advice).toContain(part);
  });

  it("an error card puts the message before the advice, or the advice alone", () => {
    expect(tryItFailureCard({ kind: "error", message: "Boom" }, "toggle", "K").advice).toMatch(/^Boom — Try once more\./);
    expect(tryItFailureCard({ kind: "error", message: null }, "toggle", "K").advice).toMatch(/^Try once more\./);
  });
});

describe("the microphone meter", () => {
  it.each([
    [0, 0],
    [-1, 0],
    [0.01, Math.sqrt(0.12)],
    [1 / 12, 1],
    [0.5, 1],
  ])("level %s gives %s", (level, target) => {
    expect(meterLevel(level)).toBeCloseTo(target);
  });
});
