import { describe, expect, it } from "vitest";
import type { DiagnosticRecord } from "../../../src/lib/types";
import { diagnosticContent, secondsText } from "../../../src/main/diagnostics/diagnosticTexts";

describe("diagnostic kinds", () => {
  it.each([
    {
      record: { kind: "silence", audioSeconds: 1.234 },
      title: "We barely picked anything up",
      starts: "Captured 1.2s of audio but the volume was very low.",
      sound: true,
      sticky: false,
    },
    { record: { kind: "silence" }, title: "We barely picked anything up", starts: "Captured ?s of audio", sound: true, sticky: false },
    {
      record: { kind: "no_words", audioSeconds: 4 },
      title: "We couldn't make out any words",
      starts: "Captured 4.0s of audio at a normal volume",
      sound: true,
      sticky: false,
    },
    {
      record: { kind: "no_input_device", selectedDevice: "USB Mic" },
      title: "No microphone detected",
      starts: 'The system isn\'t reporting any input devices (Tindlewick was set to "USB Mic"). Connect a microphone',
      sound: true,
      sticky: true,
    },
    {
      record: { kind: "no_input_device", selectedDevice: "" },
      title: "No microphone detected",
      starts: "The system isn't reporting any input devices. Connect",
      sound: true,
      sticky: true,
    },
    {
      record: { kind: "capture_stalled", pressSeconds: 6.55, audioSeconds: 0.42 },
      title: "Audio capture didn't keep up",
      starts: "You held the hotkey for 6.5s but only 0.4s of audio was captured.",
      sound: true,
      sticky: false,
    },
    {
      record: { kind: "capture_stalled" },
      title: "Audio capture didn't keep up",
      starts: "You held the hotkey for ?s but only ?s of audio",
      sound: true,
      sticky: false,
    },
    {
      record: { kind: "elevated_target", targetTitle: "  Terminal  " },
      title: "Tindlewick can't type into other apps",
      starts: "The desktop won't let Tindlewick type into other apps (Terminal) —",
      sound: false,
      sticky: true,
    },
    {
      record: { kind: "elevated_target", targetTitle: "   " },
      title: "Tindlewick can't type into other apps",
      starts: "The desktop won't let Tindlewick type into other apps —",
      sound: false,
      sticky: true,
    },
    { record: { kind: "silent_capture" }, title: "No audio was captured", starts: "Tindlewick recorded, but zero audio", sound: true, sticky: false },
    { record: { kind: "recording_too_long" }, title: "Recording stopped at 30 minutes", starts: "Tindlewick stops a recording", sound: false, sticky: false },
    { record: { kind: "gpu_reenabled" }, title: "GPU acceleration re-enabled", starts: "A past crash had switched", sound: false, sticky: false },
  ] as Array<{ record: DiagnosticRecord; title: string; starts: string; sound: boolean; sticky: boolean }>)(
    "$record.kind $record",
    ({ record, title, starts, sound, sticky }) => {
      const content = diagnosticContent(record);
      expect(content.title).toBe(title);
      expect(content.text.startsWith(starts)).toBe(true);
      expect(content.soundButton).toBe(sound);
      expect(content.sticky).toBe(sticky);
      // Linux words: no macOS panes or keys.
      expect(content.text).not.toMatch(/macOS|System Settings|Privacy & Security|Cmd\+V|Accessibility/);
    },
  );

  it("tells how to paste by hand on Linux", () => {
    expect(diagnosticContent({ kind: "elevated_target" }).text).toContain("press Ctrl+V (Ctrl+Shift+V in terminals) to paste it");
  });

  it.each([
    [1.25, "1.3"],
    [0, "0.0"],
    [undefined, "?"],
    [Number.NaN, "?"],
  ])("seconds %s read %s", (value, text) => expect(secondsText(value)).toBe(text));
});
