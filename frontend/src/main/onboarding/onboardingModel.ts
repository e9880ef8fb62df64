// The first-run flow's rules, apart from React: the steps and how Next and
// Back move between them, the language options and their models, the
// microphone diagnosis, the download estimate, the Next button, and how the
// "try it for real" step reads dictation events.

import type { MicTestResult, WhisperModelType } from "../../lib/types";

export type StepNumber = 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8;

/** Step names, as telemetry reports them, by step number. */
export const STEP_NAMES: Readonly<Record<StepNumber, string>> = {
  1: "welcome",
  2: "choose_language",
  3: "download",
  4: "mic_test",
  5: "set_hotkey",
  6: "how_it_works",
  7: "try_it",
  8: "summary",
};

/**
 * The steps that have a dot in the progress row: one per step the flow
 * shows, so the language step has one unless an English locale skips it.
 */
export function dotSteps(english: boolean): readonly StepNumber[] {
  return english ? [1, 3, 4, 5, 6, 7, 8] : [1, 2, 3, 4, 5, 6, 7, 8];
}

export interface LanguageOption {
  /** null for "Other (multilingual)" */
  code: string | null;
  label: string;
  flag: string;
  /** read aloud in the microphone test; null: the user says a sentence of their own */
  testSentence: string | null;
}

export const LANGUAGE_OPTIONS: readonly LanguageOption[] = [
  { code: "en", label: "English", flag: "🇺🇸", testSentence: "Hello — this is a quick test of voice typing. One, two, three." },
  { code: "es", label: "Español", flag: "🇪🇸", testSentence: "Hola — esta es una prueba rápida del dictado por voz. Uno, dos, tres." },
  { code: "fr", label: "Français", flag: "🇫🇷", testSentence: "Bonjour — ceci est un test rapide de la dictée vocale. Un, deux, trois." },
  { code: "de", label: "Deutsch", flag: "🇩🇪", testSentence: "Hallo — dies ist ein schneller Test der Spracheingabe. Eins, zwei, drei." },
  { code: "pt", label: "Português", flag: "🇵🇹", testSentence: "Olá — este é um teste rápido do ditado por voz. Um, dois, três." },
  { code: "it", label: "Italiano", flag: "🇮🇹", testSentence: "Ciao — questa è una rapida prova della dettatura vocale. Uno, due, tre." },
  { code: "nl", label: "Nederlands", flag: "🇳🇱", testSentence: "Hallo — dit is een snelle test van spraakgestuurd typen. Eén, twee, drie." },
  { code: "ja", label: "日本語", flag: "🇯🇵", testSentence: "こんにちは。音声入力の簡単なテストです。いち、に、さん。" },
  { code: "zh", label: "中文", flag: "🇨🇳", testSentence: "你好——这是语音输入的快速测试。一、二、三。" },
  { code: "hi", label: "हिन्दी", flag: "🇮🇳", testSentence: "नमस्ते — यह वॉइस टाइपिंग का एक त्वरित परीक्षण है। एक, दो, तीन।" },
  { code: null, label: "Other (multilingual)", flag: "🌐", testSentence: null },
];

export const ENGLISH_OPTION = LANGUAGE_OPTIONS[0];

/** The speech model for an option: the English-only one for English, else the multilingual one. */
export function modelForLanguage(option: LanguageOption): WhisperModelType {
  return option.code === "en" ? "BaseEn" : "Base";
}

/**
 * The speech language stored for an option. "Other" stores automatic
 * detection: forcing English on a speaker of an unlisted language would
 * transcribe their speech as English.
 */
export function languageSetting(option: LanguageOption): string {
  return option.code ?? "auto";
}

/**
 * The option a stored speech language stands for, when the flow starts again
 * after a restart: the option with that code, "Other" for automatic
 * detection. English is the setting's untouched default, so it tells
 * nothing about a choice, and a code the step does not offer has no option.
 */
export function storedLanguageOption(code: string | null | undefined): LanguageOption | null {
  if (code === "auto") return LANGUAGE_OPTIONS.find((o) => o.code === null) ?? null;
  if (!code || code === "en") return null;
  return LANGUAGE_OPTIONS.find((o) => o.code === code) ?? null;
}

/** The code telemetry reports for an option. */
export function languageTelemetry(option: LanguageOption): string {
  return option.code ?? "other";
}

/** Both code and label must match for an option to count as chosen. */
export function isChosen(option: LanguageOption, chosen: LanguageOption | null): boolean {
  return chosen !== null && chosen.code === option.code && chosen.label === option.label;
}

/**
 * Whether the page's language counts as English: it starts with "en", or it
 * cannot be read, or it is the C/POSIX locale (what WebKitGTK reports when
 * the session sets no language).
 */
export function isEnglishLocale(language: string | null | undefined): boolean {
  const lower = (language ?? "").trim().toLowerCase();
  if (lower === "") return true;
  if (/^(c|posix)([._@-]|$)/.test(lower)) return true;
  return lower.startsWith("en");
}

/** The language step's telemetry details: "locale=" and the navigator language lower-cased, or "unknown". */
export function localeDetails(language: string | null | undefined): string {
  const lower = (language ?? "").trim().toLowerCase();
  return `locale=${lower === "" ? "unknown" : lower}`;
}

/** Where Next leads (step 8 stays). An English locale skips the language step. */
export function nextStep(step: StepNumber, english: boolean): StepNumber {
  if (step === 8) return 8;
  if (step === 1 && english) return 3;
  return (step + 1) as StepNumber;
}

/** Where Back leads (step 1 stays). An English locale skips the language step. */
export function previousStep(step: StepNumber, english: boolean): StepNumber {
  if (step === 1) return 1;
  if (step === 3 && english) return 1;
  return (step - 1) as StepNumber;
}

export type Diagnosis = "no_audio" | "silence" | "no_words";

/** What went wrong in a microphone test that heard no words; null when it heard some (or there is no result). */
export function micDiagnosis(result: MicTestResult | null): Diagnosis | null {
  if (result === null || result.text.trim() !== "") return null;
  if (!result.audio_captured) return "no_audio";
  if (result.rms < 0.005) return "silence";
  return "no_words";
}

/**
 * A remaining time: "45s", "2m", "2m 5s", "1h 1m"; empty for a value that is
 * not finite or not above 0. The seconds are rounded before they are split,
 * so 179.6 reads "3m" (never "2m 60s").
 */
export function formatEta(seconds: number): string {
  if (!Number.isFinite(seconds) || !(seconds > 0)) return "";
  const total = Math.max(1, Math.round(seconds));
  if (total < 60) return `${total}s`;
  if (total < 3600) {
    const minutes = Math.floor(total / 60);
    const rest = total % 60;
    return rest === 0 ? `${minutes}m` : `${minutes}m ${rest}s`;
  }
  return `${Math.floor(total / 3600)}h ${Math.floor((total % 3600) / 60)}m`;
}

export interface RateBaseline {
  /** ms */
  at: number;
  bytes: number;
}

export interface EtaUpdate {
  baseline: RateBaseline;
  /** seconds; null while no rate is known */
  eta: number | null;
}

/**
 * The estimate after a progress event at `now` (ms). The first event sets the
 * baseline; later ones more than a second after it, with more bytes, give a
 * rate over the whole span. Otherwise the estimate stays as it was.
 */
export function updateEta(
  baseline: RateBaseline | null,
  previous: number | null,
  progress: { downloaded_bytes: number; total_bytes: number },
  now: number,
): EtaUpdate {
  if (baseline === null) return { baseline: { at: now, bytes: progress.downloaded_bytes }, eta: previous };
  const seconds = (now - baseline.at) / 1000;
  const gained = progress.downloaded_bytes - baseline.bytes;
  if (seconds > 1 && gained > 0) {
    const remaining = Math.max(0, progress.total_bytes - progress.downloaded_bytes);
    return { baseline, eta: remaining / (gained / seconds) };
  }
  return { baseline, eta: previous };
}

/** Percent of the bytes downloaded, rounded, at most 100; 0 while the total is unknown. */
export function downloadPercent(progress: { downloaded_bytes: number; total_bytes: number } | null): number {
  if (progress === null || !(progress.total_bytes > 0)) return 0;
  return Math.min(100, Math.round((progress.downloaded_bytes / progress.total_bytes) * 100));
}

export type DownloadState = "idle" | "downloading" | "complete" | "error";
export type EngineState = "idle" | "preloading" | "ready" | "error";
export type MicState = "idle" | "recording" | "transcribing" | "result" | "error";

/** The speech-model step's status line. "Ready!" counts as done. */
export function modelStatusText(download: DownloadState, engine: EngineState): string {
  if (download === "error") return "Download failed";
  if (download === "downloading") return "Downloading…";
  if (download === "complete") {
    if (engine === "preloading") return "Loading speech engine…";
    if (engine === "error") return "Engine failed to load";
    return "Ready!";
  }
  return "Preparing…";
}

export interface NextButtonInput {
  step: StepNumber;
  hasLanguage: boolean;
  /** downloaded and made active */
  modelActive: boolean;
  hasInputDevice: boolean;
  micState: MicState;
  micFailures: number;
  micResult: MicTestResult | null;
  tryItSucceeded: boolean;
}

export interface NextButton {
  label: string;
  outline: boolean;
  enabled: boolean;
  /** what a click does besides going on */
  action: "next" | "skip-no-mic" | "open-failure-dialog";
  chevron: boolean;
}

/** The Next button of steps 1 to 7 (step 8 has "Start Using Tindlewick" instead). */
export function nextButton(input: NextButtonInput): NextButton {
  const plain = (enabled: boolean): NextButton => ({ label: "Next", outline: false, enabled, action: "next", chevron: true });
  switch (input.step) {
    case 2:
      return plain(input.hasLanguage);
    case 3:
      return plain(input.modelActive);
    case 4: {
      if (!input.hasInputDevice)
        return { label: "Continue without a mic", outline: true, enabled: true, action: "skip-no-mic", chevron: false };
      const failedLast =
        input.micState === "error" || (input.micState === "result" && micDiagnosis(input.micResult) !== null);
      if (input.micFailures >= 2 && failedLast)
        return { label: "Continue anyway", outline: true, enabled: true, action: "open-failure-dialog", chevron: false };
      const passed = input.micState === "result" && input.micResult !== null && micDiagnosis(input.micResult) === null;
      if (!passed) return { label: "Test your mic to continue", outline: false, enabled: false, action: "next", chevron: false };
      return plain(true);
    }
    case 7:
      return input.tryItSucceeded
        ? { label: "It worked — continue", outline: false, enabled: true, action: "next", chevron: true }
        : { label: "Waiting for your first dictation", outline: false, enabled: false, action: "next", chevron: false };
    default:
      return plain(true);
  }
}

export type TryItStatus = "waiting" | "recording" | "transcribing" | "success";
export type TryItFailureKind = "silent" | "empty" | "no_target" | "not_delivered" | "error";

export interface TryItFailure {
  kind: TryItFailureKind;
  message: string | null;
}

export interface TryItState {
  status: TryItStatus;
  failure: TryItFailure | null;
  /** a failure was shown during this attempt (since the last recording-started) */
  failureShown: boolean;
}

export const TRY_IT_START: TryItState = { status: "waiting", failure: null, failureShown: false };

/** The events the try-it step hears. */
export const TRY_IT_EVENTS = [
  "recording-started",
  "transcribing",
  "pipeline-complete",
  "dictation-silent-capture",
  "dictation-empty-result",
  "paste-target-gone",
  "paste-focus-lost",
  "pipeline-error",
  "recording-error",
] as const;
export type TryItEvent = (typeof TRY_IT_EVENTS)[number];

function failed(kind: TryItFailureKind, message: string | null = null): TryItState {
  return { status: "waiting", failure: { kind, message }, failureShown: true };
}

function messageOf(payload: unknown): string | null {
  if (typeof payload === "string") return payload.trim() === "" ? null : payload;
  return null;
}

/** The try-it state after one event. */
export function tryItReduce(state: TryItState, event: TryItEvent, payload: unknown): TryItState {
  switch (event) {
    case "recording-started":
      return { status: "recording", failure: null, failureShown: false };
    case "transcribing":
      return { ...state, status: "transcribing" };
    case "pipeline-complete": {
      const result = (payload ?? {}) as { delivered?: unknown; word_count?: unknown };
      if (result.delivered === true) return { ...state, status: "success", failure: null };
      const words = typeof result.word_count === "number" ? result.word_count : 0;
      if (!state.failureShown && words > 0) return failed("not_delivered");
      return state;
    }
    case "dictation-silent-capture":
      return failed("silent");
    case "dictation-empty-result":
      return failed("empty");
    case "paste-target-gone":
    case "paste-focus-lost":
      return failed("no_target");
    case "pipeline-error":
    case "recording-error":
      return failed("error", messageOf(payload));
  }
}

/** Whether an event is a delivered dictation (the confirmation telemetry is sent once per flow). */
export function isDelivered(event: TryItEvent, payload: unknown): boolean {
  return event === "pipeline-complete" && (payload as { delivered?: unknown } | null)?.delivered === true;
}

/** After this long on the try-it step with nothing delivered, the hint and the skip link appear. */
export const TRY_IT_IDLE_HINT_MS = 45_000;

/** The microphone meter's target for an `audio-level` value. */
export function meterLevel(level: number): number {
  if (!(level > 0)) return 0;
  return Math.min(1, Math.sqrt(level * 12));
}
