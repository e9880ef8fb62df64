// The first-run flow's longer texts: the microphone diagnosis cards, the
// failure dialog, and the try-it failure cards. Linux words throughout
// (Ctrl+V, Sound settings, no privacy pane).

import type { RecordingMode } from "../../lib/types";
import type { Diagnosis, TryItFailure } from "./onboardingModel";

/** The hotkey shown in texts when none is stored. */
export const FALLBACK_HOTKEY = "Ctrl + Shift + Space";

export const NO_MICROPHONE_TEXT =
  "No input devices were found. Connect a microphone (USB, Bluetooth, or built-in), then hit Refresh below. If you're sure one is plugged in, open Sound settings to check it isn't disabled or muted.";

export const NO_MICROPHONE_FOOTER =
  "You can still continue to the next step and finish setup — but Tindlewick won't be able to dictate until a microphone is available.";

function seconds(value: number): string {
  return value.toFixed(1);
}

/** The heading and text of the card for a failed microphone test. */
export function diagnosisCard(diagnosis: Diagnosis, audioSeconds: number): { heading: string; text: string } {
  switch (diagnosis) {
    case "no_audio":
      return {
        heading: "No audio captured",
        text: "Your mic might be muted, or another app could be using it (Teams, Zoom, Discord, OBS). Try a different microphone above, close any app that captures audio, or check the mute switch on your headset.",
      };
    case "silence":
      return {
        heading: "Your mic was on, but very quiet",
        text: `We captured ${audioSeconds > 0 ? `${seconds(audioSeconds)}s of ` : ""}audio, but barely any sound. Likely causes: the mute button on your headset is on, or a different mic is selected as default. Try a different microphone above, or check the hardware mute switch.`,
      };
    case "no_words":
      return {
        heading: "We captured your audio but couldn't make out words",
        text: `The volume looked fine (${seconds(audioSeconds)}s of audio), but no recognisable speech came through. Try speaking a bit louder and more clearly, or switch to a different mic above if your current one is muffled.`,
      };
  }
}

/** The dialog behind "Continue anyway" on the microphone step. */
export function failureDialog(diagnosis: Diagnosis | null): { silent: boolean; heading: string; text: string } {
  if (diagnosis === "silence")
    return {
      silent: true,
      heading: "Your mic is nearly silent",
      text: "We recorded from your mic but the signal was almost flat. If you continue, your real dictations will land empty too. Most often this is a wrong-device problem — try picking a different microphone above, or check for a hardware mute switch on a headset.",
    };
  return {
    silent: false,
    heading: "No audio was captured",
    text: "Your mic didn't deliver any audio. Usually that's because it's muted, another app (Teams, Zoom, Discord, OBS) is holding it, or permissions aren't granted. Try a different microphone above, close any app that captures audio, or open Sound settings.",
  };
}

/** The heading and advice of a try-it failure; `key` is the hotkey's text. */
export function tryItFailureCard(failure: TryItFailure, mode: RecordingMode, key: string): { heading: string; advice: string } {
  switch (failure.kind) {
    case "silent":
      return {
        heading: "Your mic was on, but the recording was almost silent",
        advice:
          "Check the mic isn't muted (headset switch, system sound settings) and that Tindlewick is using the right one: Settings → Microphone. Then try again.",
      };
    case "empty":
      return {
        heading: "We recorded audio but couldn't make out any words",
        advice:
          mode === "push_to_talk"
            ? `Hold ${key} a beat before you start talking, speak at normal volume a little closer to the mic, and keep holding until you're done.`
            : `Press ${key}, wait half a second, then speak at normal volume a little closer to the mic. Press it again when you're done.`,
      };
    case "no_target":
      return {
        heading: "Your words were ready, but the text field wasn't focused any more",
        advice:
          "Click into the text field first, then press the shortcut. The text goes into whichever window had the cursor when you pressed it.",
      };
    case "not_delivered":
      return {
        heading: "We heard you, but the text didn't reach the other app",
        advice:
          "Click into a text field in another app so the cursor is blinking there, then press the shortcut again. The text is on your clipboard too, so Ctrl+V pastes it.",
      };
    case "error":
      return {
        heading: "Something went wrong on that attempt",
        advice: `${failure.message ? `${failure.message} — ` : ""}Try once more. If it fails again, finish setup and use the Feedback tab so I can look at it.`,
      };
  }
}
