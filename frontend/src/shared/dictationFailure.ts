// What a failed dictation's `pipeline-error` text means to the user: a short
// reason for the pill's error strip, and for the main window's banner a title,
// what to do about it, and the Settings tab where it is done. The texts come
// from the native pipeline ("Dictation failed: Model not loaded", the
// English-only refusal, "Transcription crashed: ...", ...); the full text is
// always shown as it came, this only adds the reason and the advice.

/** The Settings tabs a failure can lead to. */
export type FailureSettingsTab = "speech" | "dictation";

export interface DictationFailure {
  /** one short line for the pill's error strip */
  label: string;
  /** the main window banner's title */
  title: string;
  /** what to do about it; null when nothing specific helps */
  advice: string | null;
  /** the Settings tab where it is done */
  settingsTab: FailureSettingsTab | null;
}

const GENERIC: DictationFailure = { label: "Dictation failed", title: "Dictation failed", advice: null, settingsTab: null };

const TRY_ANOTHER_MODEL =
  "Try again. If it keeps happening, choose another speech model in Settings → Speech & Models.";

/** First match wins: the more specific texts come first. */
const RULES: ReadonlyArray<{ match: RegExp; failure: DictationFailure }> = [
  {
    match: /Model not loaded/i,
    failure: {
      label: "No speech model — choose one",
      title: "No speech model is loaded",
      advice: "Choose a downloaded model, or download one, in Settings → Speech & Models. Then try again.",
      settingsTab: "speech",
    },
  },
  {
    match: /only supports English|English-only model/i,
    failure: {
      label: "Model is English-only",
      title: "The speech model only understands English",
      advice:
        "Pick a multilingual model in Settings → Speech & Models (download one if none is listed), or set the speech language to English.",
      settingsTab: "speech",
    },
  },
  {
    match: /Transcription crashed/i,
    failure: { label: "Transcription crashed", title: "Transcription crashed", advice: TRY_ANOTHER_MODEL, settingsTab: "speech" },
  },
  {
    match: /Transcription failed|Whisper error|Parakeet error/i,
    failure: { label: "Transcription failed", title: "Transcription failed", advice: TRY_ANOTHER_MODEL, settingsTab: "speech" },
  },
  {
    match: /Audio error|Recording error/i,
    failure: {
      label: "Recording failed — check mic",
      title: "The recording failed",
      advice: "Check the microphone chosen in Settings → Dictation, then try again.",
      settingsTab: "dictation",
    },
  },
];

export function dictationFailure(text: string): DictationFailure {
  return RULES.find((rule) => rule.match.test(text))?.failure ?? GENERIC;
}
