import { describe, expect, it } from "vitest";
import { defaultEntryText, firstRunTooltip, microphoneEntries } from "../../../src/lib/microphones";
import type { AudioDevice } from "../../../src/lib/types";

const builtIn: AudioDevice = { name: "HDA Intel PCH: ALC3246 Analog (hw:0,0)", is_default: true, label: "HDA Intel PCH: ALC3246 Analog" };
const usb: AudioDevice = { name: "Blue Snowball: USB Audio (hw:1,0)", is_default: false, label: "Blue Snowball: USB Audio" };
// ALSA's default route, as the native list gives it when it is all there is.
const systemDefault: AudioDevice = { name: "default", is_default: true, label: "System default" };

// Settings' Microphone card and the first run's microphone test list the same entries.
describe("the microphone drop-downs", () => {
  it.each([
    {
      case: "the system default route alone: one entry",
      devices: [systemDefault],
      selected: null,
      entries: [["", "Default — System default"]],
      tooltip: "Default — System default",
    },
    {
      case: "the default device named by the first entry, not listed again",
      devices: [builtIn, usb],
      selected: null,
      entries: [
        ["", "Default — HDA Intel PCH: ALC3246 Analog"],
        [usb.name, "Blue Snowball: USB Audio"],
      ],
      tooltip: "Default — HDA Intel PCH: ALC3246 Analog",
    },
    {
      case: "the default device listed when it is the stored choice",
      devices: [builtIn, usb],
      selected: builtIn.name,
      entries: [
        ["", "Default — HDA Intel PCH: ALC3246 Analog"],
        [builtIn.name, "HDA Intel PCH: ALC3246 Analog"],
        [usb.name, "Blue Snowball: USB Audio"],
      ],
      tooltip: "HDA Intel PCH: ALC3246 Analog",
    },
    {
      case: "no device marked: the default entry names none",
      devices: [usb],
      selected: usb.name,
      entries: [
        ["", "Default microphone"],
        [usb.name, "Blue Snowball: USB Audio"],
      ],
      tooltip: "Blue Snowball: USB Audio",
    },
    {
      case: "a stored microphone that is not plugged in stays, by its stored name",
      devices: [usb],
      selected: "Webcam: Mic (hw:2,0)",
      entries: [
        ["", "Default microphone"],
        [usb.name, "Blue Snowball: USB Audio"],
        ["Webcam: Mic (hw:2,0)", "Webcam: Mic (hw:2,0)"],
      ],
      tooltip: "Webcam: Mic (hw:2,0) (not detected)",
    },
    {
      case: "a device without a label reads by its name",
      devices: [{ name: "testmic", is_default: false, label: "" }],
      selected: null,
      entries: [
        ["", "Default microphone"],
        ["testmic", "testmic"],
      ],
      tooltip: "Default microphone",
    },
  ])("$case", ({ devices, selected, entries, tooltip }) => {
    expect(microphoneEntries(devices, selected).map((e) => [e.value, e.text])).toEqual(entries);
    expect(firstRunTooltip(devices, selected)).toBe(tooltip);
    expect(defaultEntryText(devices)).toBe(entries[0][1]);
  });
});
