// The entries of the microphone drop-downs (Settings' Microphone card and the
// first run's microphone test), alike in both: one entry for the system
// default, which names the default device, then the other devices. A device
// is shown by its readable label and chosen by its name, which is what the
// setting stores: the native list already holds each device once. A stored
// choice that is not listed (a microphone not plugged in) stays as its own
// entry, so the drop-down still shows what is stored.

import type { AudioDevice } from "./types";

/** The drop-down's value for the system default (no selection), which no device name can be. */
export const SYSTEM_DEFAULT = "";

export interface MicrophoneEntry {
  value: string;
  text: string;
}

/** What a device is called on screen. */
export function deviceLabel(device: AudioDevice): string {
  return device.label || device.name;
}

function isListed(devices: readonly AudioDevice[], name: string): boolean {
  return devices.some((d) => d.name === name);
}

function unlisted(devices: readonly AudioDevice[], selected: string | null): MicrophoneEntry[] {
  return selected !== null && selected !== SYSTEM_DEFAULT && !isListed(devices, selected)
    ? [{ value: selected, text: selected }]
    : [];
}

/** The default entry: "Default — <the default device>", or "Default microphone" when none is marked. */
export function defaultEntryText(devices: readonly AudioDevice[]): string {
  const marked = devices.find((d) => d.is_default);
  return marked ? `Default — ${deviceLabel(marked)}` : "Default microphone";
}

/**
 * The entries: the default entry (no selection), then the other devices (the
 * default device is already named by the first entry, so it is not listed
 * again unless it is the stored choice), then an unlisted stored choice.
 */
export function microphoneEntries(devices: readonly AudioDevice[], selected: string | null): MicrophoneEntry[] {
  return [
    { value: SYSTEM_DEFAULT, text: defaultEntryText(devices) },
    ...devices.filter((d) => !d.is_default || d.name === selected).map((d) => ({ value: d.name, text: deviceLabel(d) })),
    ...unlisted(devices, selected),
  ];
}

/** The first run's tooltip: the chosen device, "<name> (not detected)", or the default entry's text. */
export function firstRunTooltip(devices: readonly AudioDevice[], selected: string | null): string {
  if (selected === null) return defaultEntryText(devices);
  const device = devices.find((d) => d.name === selected);
  return device ? deviceLabel(device) : `${selected} (not detected)`;
}
