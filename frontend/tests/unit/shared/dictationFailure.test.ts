// What each text the native pipeline sends with `pipeline-error` says to the
// user: the pill's short reason, the banner's title, and where to fix it.
import { describe, expect, it } from "vitest";
import { dictationFailure } from "../../../src/shared/dictationFailure";

const ENGLISH_ONLY =
  "Speech language is set to 'de', but the active model (Base (English)) only supports English. " +
  "Download a multilingual model in Settings → Models to dictate in de.";

describe("dictationFailure", () => {
  it.each([
    { text: "Dictation failed: Model not loaded", label: "No speech model — choose one", title: "No speech model is loaded", tab: "speech", advice: /Choose a downloaded model, or download one/ },
    { text: ENGLISH_ONLY, label: "Model is English-only", title: "The speech model only understands English", tab: "speech", advice: /multilingual model .* or set the speech language to English/ },
    { text: "Dictation failed: Whisper error: English-only model Base (English) cannot transcribe language 'de'", label: "Model is English-only", title: "The speech model only understands English", tab: "speech", advice: /multilingual/ },
    { text: "Transcription crashed: std::bad_alloc", label: "Transcription crashed", title: "Transcription crashed", tab: "speech", advice: /choose another speech model/ },
    { text: "Dictation failed: Whisper error: failed to decode", label: "Transcription failed", title: "Transcription failed", tab: "speech", advice: /choose another speech model/ },
    { text: "Transcription failed: Parakeet error: no engine", label: "Transcription failed", title: "Transcription failed", tab: "speech", advice: /choose another speech model/ },
    { text: "Dictation failed: Audio error: stream stopped", label: "Recording failed — check mic", title: "The recording failed", tab: "dictation", advice: /microphone chosen in Settings → Dictation/ },
    { text: "Dictation failed: unknown failure", label: "Dictation failed", title: "Dictation failed", tab: null, advice: null },
    { text: "", label: "Dictation failed", title: "Dictation failed", tab: null, advice: null },
  ])("$text → $label", ({ text, label, title, tab, advice }) => {
    const failure = dictationFailure(text);
    expect(failure.label).toBe(label);
    expect(failure.title).toBe(title);
    expect(failure.settingsTab).toBe(tab);
    if (advice === null) expect(failure.advice).toBeNull();
    else expect(failure.advice).toMatch(advice);
  });

  it("keeps every short reason within the pill's error strip (about 30 characters)", () => {
    for (const text of ["Model not loaded", ENGLISH_ONLY, "Transcription crashed", "Whisper error", "Audio error", "?"])
      expect(dictationFailure(text).label.length).toBeLessThanOrEqual(30);
  });
});
