// The settings the screens read again when they mount: a read that answers
// after a change was started is dropped, the recording mode shows only once
// accepted, the microphone at once and back when refused; each caller's log text.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { SETTINGS_AT_START, useSettingsStore } from "../../../src/lib/stores/settingsStore";
import { deferred, installMockBridge, settle, type MockBridge } from "../support/mockBridge";

let bridge: MockBridge;
const store = () => useSettingsStore.getState();

beforeEach(() => {
  bridge = installMockBridge();
  useSettingsStore.setState(SETTINGS_AT_START);
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("a read again", () => {
  it.each([
    {
      key: "recordingMode" as const,
      read: "get_recording_mode",
      stored: "push_to_talk",
      refresh: () => store().refreshRecordingMode("x"),
      change: () => store().changeRecordingMode("toggle", "x"),
      save: "set_recording_mode",
      changed: "toggle",
    },
    {
      key: "selectedDevice" as const,
      read: "get_selected_audio_device",
      stored: "USB Mic",
      refresh: () => store().refreshSelectedDevice("x"),
      change: () => store().chooseDevice("Headset", "x"),
      save: "set_selected_audio_device",
      changed: "Headset",
    },
    {
      key: "language" as const,
      read: "get_language",
      stored: "de",
      refresh: () => store().refreshLanguage("x"),
      change: () => store().change("language", "fr"),
      save: "set_language",
      changed: "fr",
    },
  ])("of $key shows its answer, unless a change was started meanwhile", async (c) => {
    bridge.respond(c.read, c.stored);
    await c.refresh();
    expect(store()[c.key]).toBe(c.stored);

    const answer = deferred();
    bridge.respond(c.read, () => answer.promise);
    bridge.respond(c.save, null);
    const reading = c.refresh();
    await c.change();
    answer.resolve(c.stored);
    await reading;
    expect(store()[c.key]).toBe(c.changed);
  });

  it.each([
    { refresh: () => store().refreshRecordingMode("[Here] mode:"), read: "get_recording_mode", logged: "[Here] mode:" },
    { refresh: () => store().refreshDevices("[There] devices:"), read: "get_audio_devices", logged: "[There] devices:" },
    { refresh: () => store().refreshLanguage("[Here] language:"), read: "get_language", logged: "[Here] language:" },
  ])("that fails is logged with the caller's text ($logged) and changes nothing", async ({ refresh, read, logged }) => {
    bridge.reject(read, "unreadable");
    await refresh();
    expect(console.error).toHaveBeenCalledWith(logged, "unreadable");
    expect(store()).toMatchObject(SETTINGS_AT_START);
  });
});

describe("a change", () => {
  it("of the recording mode shows once accepted, and not when refused", async () => {
    const answer = deferred();
    bridge.respond("set_recording_mode", () => answer.promise);
    const changing = store().changeRecordingMode("push_to_talk", "[Here] mode:");
    await settle();
    expect(store().recordingMode).toBe("toggle");
    answer.resolve(null);
    expect(await changing).toBeNull();
    expect(store().recordingMode).toBe("push_to_talk");

    bridge.reject("set_recording_mode", "disk full");
    expect(await store().changeRecordingMode("toggle", "[Here] mode:")).toBe("disk full");
    expect(store().recordingMode).toBe("push_to_talk");
    expect(console.error).toHaveBeenCalledWith("[Here] mode:", "disk full");
  });

  it("of the microphone shows at once and goes back when refused", async () => {
    useSettingsStore.setState({ selectedDevice: "USB Mic" });
    const answer = deferred();
    bridge.respond("set_selected_audio_device", () => answer.promise);
    const choosing = store().chooseDevice(null, "[There] device:");
    expect(store().selectedDevice).toBeNull();
    answer.reject("gone");
    expect(await choosing).toBe("gone");
    expect(store().selectedDevice).toBe("USB Mic");
    expect(console.error).toHaveBeenCalledWith("[There] device:", "gone");
  });
});
