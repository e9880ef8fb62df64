// What the diagnostic banner says for each kind, in this build's (Linux)
// words: sound settings rather than a privacy pane, keystrokes through the
// display server rather than an accessibility permission, Ctrl+V to paste.

import type { DiagnosticKind, DiagnosticRecord } from "../../lib/types";
import { dictationFailure, type FailureSettingsTab } from "../../shared/dictationFailure";
import { pasteKeysText } from "../frame/frameTexts";

export interface DiagnosticContent {
  title: string;
  text: string;
  /** offers "Open Sound Settings" */
  soundButton: boolean;
  /** stays until dismissed; the others clear themselves after 10 s */
  sticky: boolean;
  /** what to do, under the text */
  advice?: string;
  /** a button that opens Settings on this tab, with this label */
  settings?: { tab: FailureSettingsTab; label: string };
}

const SETTINGS_BUTTONS: Readonly<Record<FailureSettingsTab, string>> = {
  speech: "Open Speech & Models",
  dictation: "Open Dictation settings",
};

/** Seconds with one decimal, or "?" when unknown. */
export function secondsText(seconds: number | undefined): string {
  return typeof seconds === "number" && Number.isFinite(seconds) ? seconds.toFixed(1) : "?";
}

// A failed dictation stays too: the user may look at the window long after.
const STICKY: ReadonlySet<DiagnosticKind> = new Set(["no_input_device", "elevated_target", "dictation_failed"]);

export function diagnosticContent(d: DiagnosticRecord): DiagnosticContent {
  const seconds = secondsText(d.audioSeconds);
  const sticky = STICKY.has(d.kind);
  switch (d.kind) {
    case "silence":
      return {
        title: "We barely picked anything up",
        text: `Captured ${seconds}s of audio but the volume was very low. Likely your mic is muted at the hardware switch, or the wrong device is the system default. Switch microphones in Sound Settings, then try again.`,
        soundButton: true,
        sticky,
      };
    case "no_words":
      return {
        title: "We couldn't make out any words",
        text: `Captured ${seconds}s of audio at a normal volume but no recognisable speech came through. Try speaking a bit louder and more clearly — or, if your accent isn't matching the model, switch to a different speech model in Settings → Speech & Models.`,
        soundButton: true,
        sticky,
      };
    case "no_input_device": {
      const device = d.selectedDevice ? ` (Tindlewick was set to "${d.selectedDevice}")` : "";
      return {
        title: "No microphone detected",
        text: `The system isn't reporting any input devices${device}. Connect a microphone (USB, Bluetooth, or built-in), then try again. If you're sure one is connected, open Sound settings to check it isn't disabled.`,
        soundButton: true,
        sticky,
      };
    }
    case "capture_stalled":
      return {
        title: "Audio capture didn't keep up",
        text: `You held the hotkey for ${secondsText(d.pressSeconds)}s but only ${seconds}s of audio was captured. Another app may have grabbed the microphone mid-recording. Close Teams, Zoom, Discord, OBS, or any meeting app that uses the mic, then try again.`,
        soundButton: true,
        sticky,
      };
    case "elevated_target": {
      const title = (d.targetTitle ?? "").trim();
      return {
        title: "Tindlewick can't type into other apps",
        text: `The desktop won't let Tindlewick type into other apps${title ? ` (${title})` : ""} — typing needs an X11 session with the XTEST extension. Your dictated text is on the clipboard in the meantime, so you can press ${pasteKeysText()} to paste it manually this time.`,
        soundButton: false,
        sticky,
      };
    }
    case "silent_capture":
      return {
        title: "No audio was captured",
        text: "Tindlewick recorded, but zero audio came back from your microphone. Three common causes: (1) the input is muted or turned off in Sound settings — open Sound settings and check the input level. (2) Your mic is muted at the hardware switch (some headsets, webcams, laptops). (3) The system is using a different default mic than you expect — pick a specific one in Settings → Dictation → Microphone.",
        soundButton: true,
        sticky,
      };
    case "recording_too_long":
      return {
        title: "Recording stopped at 30 minutes",
        text: "Tindlewick stops a recording once it reaches 30 minutes and transcribes what it heard up to that point. If you were still talking, press the hotkey again to carry on in a new dictation.",
        soundButton: false,
        sticky,
      };
    case "gpu_reenabled":
      return {
        title: "GPU acceleration re-enabled",
        text: "A past crash had switched Tindlewick to slower CPU transcription. We've re-enabled GPU acceleration, so your dictations should be noticeably faster again. If you'd rather stay on CPU, turn GPU off in Settings → Speech & Models.",
        soundButton: false,
        sticky,
      };
    case "dictation_failed": {
      const message = d.message ?? "";
      const failure = dictationFailure(message);
      return {
        title: failure.title,
        text: message,
        soundButton: false,
        sticky,
        ...(failure.advice ? { advice: failure.advice } : {}),
        ...(failure.settingsTab ? { settings: { tab: failure.settingsTab, label: SETTINGS_BUTTONS[failure.settingsTab] } } : {}),
      };
    }
  }
}
