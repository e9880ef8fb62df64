// The first-run flow against a mock bridge: the flow by locale, the model
// prepared in the background, the microphone test and its failures, the
// hotkey step, the try-it step driven by events, and the telemetry.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MODELS_AT_START, useModelsStore } from "../../../src/lib/stores/modelsStore";
import { SETTINGS_AT_START, useSettingsStore } from "../../../src/lib/stores/settingsStore";
import type { ModelInfo, WhisperModelType } from "../../../src/lib/types";
import { Onboarding } from "../../../src/main/onboarding/Onboarding";
import { BASE_MODEL } from "../../fixtures/mainWindow";
import { deferred, installMockBridge, settle, type MockBridge } from "../support/mockBridge";

let bridge: MockBridge;

function model(type: WhisperModelType, downloaded: boolean): ModelInfo {
  const english = type.endsWith("En");
  return {
    ...BASE_MODEL,
    model_type: type,
    display_name: english ? "Base English" : "Base Multilingual",
    english_only: english,
    downloaded,
    active: false,
  };
}

const MIC = { name: "USB Mic", is_default: true, label: "USB Mic" };
const HEARD = { text: " hello there ", audio_captured: true, rms: 0.1, audio_seconds: 2.2 };
const SILENT = { text: "", audio_captured: true, rms: 0.001, audio_seconds: 2.46 };

beforeEach(() => {
  bridge = installMockBridge();
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  bridge.respond("get_recording_mode", "toggle");
  bridge.respond("get_auto_paste", true);
  bridge.respond("get_audio_devices", [MIC]);
  bridge.respond("get_selected_audio_device", null);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function setLocale(language: string) {
  vi.spyOn(navigator, "language", "get").mockReturnValue(language);
}

interface Started {
  onComplete: ReturnType<typeof vi.fn>;
  onHotkeyChanged: ReturnType<typeof vi.fn>;
  onModelsChanged: ReturnType<typeof vi.fn>;
  unmount: () => void;
}

async function start(models: ModelInfo[] = [model("BaseEn", true), model("Base", false)], hotkey = "Ctrl+Shift+Space"): Promise<Started> {
  const onComplete = vi.fn();
  const onHotkeyChanged = vi.fn();
  const onModelsChanged = vi.fn(() => Promise.resolve());
  useSettingsStore.setState({ ...SETTINGS_AT_START, hotkey, hotkeySaved: onHotkeyChanged });
  useModelsStore.setState({ ...MODELS_AT_START, models, reload: onModelsChanged });
  const view = render(<Onboarding onComplete={onComplete} />);
  await act(() => settle(20));
  return { onComplete, onHotkeyChanged, onModelsChanged, unmount: view.unmount };
}

const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
const steps = () => bridge.callsOf("log_onboarding_step").map((c) => [c.args?.step, c.args?.details]);
const button = (name: string | RegExp) => screen.getByRole("button", { name });

async function click(name: string | RegExp) {
  await act(async () => {
    fireEvent.click(button(name));
    await settle(20);
  });
}

async function emit(event: string, payload: unknown = null) {
  await act(async () => {
    bridge.emit(event, payload);
    await settle(10);
  });
}

/** From step 1 (English locale, model on disk) to the microphone step. */
async function toMicStep() {
  await click(/^Next/);
  await click(/^Next/);
  expect(heading()).toBe("Test your microphone");
}

describe("the flow by locale", () => {
  /** The progress row's dots, by step, and the one marked current. */
  const dots = () => {
    const all = [...document.querySelectorAll("[data-step]")];
    return {
      steps: all.map((d) => Number(d.getAttribute("data-step"))),
      current: all.filter((d) => d.getAttribute("aria-current") === "step").map((d) => Number(d.getAttribute("data-step"))),
    };
  };

  it.each([
    { locale: "de-DE", steps: [1, 2, 3, 4, 5, 6, 7, 8], onLanguage: true },
    { locale: "en-US", steps: [1, 3, 4, 5, 6, 7, 8], onLanguage: false },
  ])("$locale: one dot per step shown, the current one marked", async ({ locale, steps, onLanguage }) => {
    setLocale(locale);
    bridge.respond("download_model", () => deferred().promise);
    await start([model("BaseEn", false), model("Base", false)]);
    expect(dots()).toEqual({ steps, current: [1] });
    await click(/^Next/);
    expect(dots()).toEqual({ steps, current: [onLanguage ? 2 : 3] });
  });

  it.each([
    { stored: "de", chosen: "Deutsch", model: "Base" },
    { stored: "auto", chosen: "Other (multilingual)", model: "Base" },
    // The setting's default says nothing about a choice; a code the step does not offer has no option.
    { stored: "en", chosen: null, model: null },
    { stored: "sv", chosen: null, model: null },
  ])("after a restart the stored language $stored shows as chosen: $chosen", async ({ stored, chosen, model: type }) => {
    setLocale("de-DE");
    bridge.respond("get_language", stored);
    bridge.respond("download_model", () => deferred().promise);
    await start([model("BaseEn", false), model("Base", false)]);
    await click(/^Next/);
    const checked = screen.getAllByRole("radio").filter((r) => r.getAttribute("aria-checked") === "true");
    expect(checked).toHaveLength(chosen ? 1 : 0);
    if (chosen) expect(checked[0].textContent).toContain(chosen);
    expect(button(/^Next/).hasAttribute("disabled")).toBe(chosen === null);
    expect(bridge.callsOf("download_model").map((c) => c.args)).toEqual(type ? [{ modelType: type }] : []);
    // Shown, not chosen again: nothing is stored or reported.
    expect(bridge.callsOf("set_language")).toEqual([]);
  });

  it("a language chosen before the stored one is read stays chosen", async () => {
    setLocale("de-DE");
    const stored = deferred<string>();
    bridge.respond("get_language", () => stored.promise);
    await start([model("BaseEn", false), model("Base", false)]);
    await click(/^Next/);
    await act(async () => {
      fireEvent.click(screen.getByRole("radio", { name: /Français/ }));
      await settle(10);
    });
    await act(async () => {
      stored.resolve("de");
      await settle(10);
    });
    expect(screen.getByRole("radio", { name: /Français/ }).getAttribute("aria-checked")).toBe("true");
    expect(screen.getByRole("radio", { name: /Deutsch/ }).getAttribute("aria-checked")).toBe("false");
  });

  it.each([
    { locale: "de-DE", language: /Deutsch/, suggests: false },
    { locale: "de-DE", language: /English/, suggests: true },
    { locale: "en-US", language: null, suggests: true },
  ])("the model step suggests a multilingual model only for an English one ($locale, $language)", async ({ locale, language, suggests }) => {
    setLocale(locale);
    bridge.respond("download_model", () => deferred().promise);
    await start([model("BaseEn", false), model("Base", false)]);
    await click(/^Next/);
    if (language !== null) {
      await act(async () => {
        fireEvent.click(screen.getByRole("radio", { name: language }));
        await settle(10);
      });
      await click(/^Next/);
    }
    expect(heading()).toBe("Setting up your speech model");
    expect(screen.queryByText(/Dictating in a different language\?/) !== null).toBe(suggests);
  });

  it("an English locale skips the language step both ways and starts the English model on the welcome step", async () => {
    setLocale("en-US");
    bridge.respond("download_model", () => deferred().promise);
    await start([model("BaseEn", false), model("Base", false)]);
    expect(heading()).toBe("Welcome to Tindlewick");
    expect(bridge.callsOf("download_model").map((c) => c.args)).toEqual([{ modelType: "BaseEn" }]);
    await click(/^Next/);
    expect(heading()).toBe("Setting up your speech model");
    await click("Back");
    expect(heading()).toBe("Welcome to Tindlewick");
    expect(steps()).toEqual([
      ["onboarding_started", null],
      ["onboarding_step_download", null],
    ]);
    // Back sent nothing; the download was not started twice.
    expect(bridge.callsOf("download_model")).toHaveLength(1);
  });

  it("a German locale asks for the language, with Next disabled until one is chosen", async () => {
    setLocale("de-DE");
    bridge.respond("download_model", () => deferred().promise);
    await start([model("BaseEn", false), model("Base", false)]);
    expect(bridge.callsOf("download_model")).toEqual([]);
    await click(/^Next/);
    expect(heading()).toBe("What language do you speak?");
    expect(button(/^Next/).hasAttribute("disabled")).toBe(true);
    await act(async () => {
      fireEvent.click(screen.getByRole("radio", { name: /Deutsch/ }));
      await settle(20);
    });
    expect(screen.getByRole("radio", { name: /Deutsch/ }).getAttribute("aria-checked")).toBe("true");
    expect(bridge.callsOf("set_language").map((c) => c.args)).toEqual([{ language: "de" }]);
    await click(/^Next/);
    expect(heading()).toBe("Setting up your speech model");
    expect(screen.getByText(/Downloading the speech model for Deutsch/)).toBeTruthy();
    expect(bridge.callsOf("download_model").map((c) => c.args)).toEqual([{ modelType: "Base" }]);
    expect(steps()).toEqual([
      ["onboarding_started", null],
      ["onboarding_step_choose_language", "locale=de-de"],
      ["onboarding_language_selected", "de"],
      ["onboarding_step_download", null],
    ]);
  });

  it("Other (multilingual) transcribes with automatic detection and asks for a sentence of the user's own", async () => {
    setLocale("fr-FR");
    await start([model("BaseEn", false), model("Base", true)]);
    await click(/^Next/);
    await act(async () => {
      fireEvent.click(screen.getByRole("radio", { name: /Other \(multilingual\)/ }));
      await settle(20);
    });
    expect(bridge.callsOf("set_language").map((c) => c.args)).toEqual([{ language: "auto" }]);
    expect(steps()).toContainEqual(["onboarding_language_selected", "other"]);
    // Base is on disk: made active and loaded, nothing downloaded.
    expect(bridge.callsOf("download_model")).toEqual([]);
    expect(bridge.callsOf("set_whisper_model").map((c) => c.args)).toEqual([{ modelType: "Base" }]);
    await click(/^Next/);
    await click(/^Next/);
    expect(screen.getByText("Say a short sentence in your own language:")).toBeTruthy();
  });
});

describe("the speech model", () => {
  it("a model on disk is made active and loaded at once; Next waits for it to be active", async () => {
    setLocale("en");
    const activation = deferred();
    bridge.respond("set_whisper_model", () => activation.promise);
    await start();
    await click(/^Next/);
    expect(bridge.callsOf("download_model")).toEqual([]);
    expect(button(/^Next/).hasAttribute("disabled")).toBe(true);
    await act(async () => {
      activation.resolve(null);
      await settle(20);
    });
    expect(bridge.callsOf("trigger_engine_preload")).toHaveLength(1);
    expect(button(/^Next/).hasAttribute("disabled")).toBe(false);
    await emit("engine-preload-started");
    expect(screen.getByRole("status").textContent).toBe("Loading speech engine…");
    await emit("engine-preload-complete", { success: true });
    expect(heading()).toBe("All set");
    expect(screen.getByText("Speech model for English is ready to go.")).toBeTruthy();
  });

  it("a download shows bytes and the time left, then activates, refreshes the models and loads the engine", async () => {
    setLocale("en");
    const download = deferred();
    bridge.respond("download_model", () => download.promise);
    let now = 1_000_000;
    vi.spyOn(Date, "now").mockImplementation(() => now);
    const started = await start([model("BaseEn", false)]);
    await click(/^Next/);
    expect(screen.getByText("0 B / 142 MB")).toBeTruthy();
    await emit("model-download-progress", { model: "BaseEn", downloaded_bytes: 10 * 1048576, total_bytes: 110 * 1048576, percentage: 9 });
    now += 2000;
    await emit("model-download-progress", { model: "BaseEn", downloaded_bytes: 30 * 1048576, total_bytes: 110 * 1048576, percentage: 27 });
    // 20 MB in 2 s: 80 MB left take 8 s.
    expect(screen.getByText("30 MB / 110 MB · 8s")).toBeTruthy();
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("27");
    await act(async () => {
      download.resolve(null);
      await settle(20);
    });
    expect(bridge.callsOf("set_whisper_model").map((c) => c.args)).toEqual([{ modelType: "BaseEn" }]);
    expect(started.onModelsChanged).toHaveBeenCalled();
    expect(bridge.callsOf("trigger_engine_preload")).toHaveLength(1);
    expect(button(/^Next/).hasAttribute("disabled")).toBe(false);
  });

  it("a failed download shows its message and retries; a failed engine load offers its own retry but does not block Next", async () => {
    setLocale("en");
    bridge.reject("download_model", "Network error: timed out");
    await start([model("BaseEn", false)]);
    await click(/^Next/);
    expect(screen.getByRole("alert").textContent).toContain("Network error: timed out");
    expect(screen.getByRole("status").textContent).toBe("Download failed");
    expect(button(/^Next/).hasAttribute("disabled")).toBe(true);
    bridge.respond("download_model", null);
    await click("Try again");
    expect(bridge.callsOf("download_model")).toHaveLength(2);
    expect(button(/^Next/).hasAttribute("disabled")).toBe(false);
    await emit("engine-preload-complete", { success: false, error: "bad model file" });
    expect(screen.getByRole("alert").textContent).toContain("bad model file");
    expect(button(/^Next/).hasAttribute("disabled")).toBe(false);
    await click("Try again");
    expect(bridge.callsOf("trigger_engine_preload")).toHaveLength(2);
  });

  it("a failed download says so once, names the file and the folder it can be placed in, and Try again picks it up", async () => {
    setLocale("en");
    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.reject("download_model", "Model download failed: Couldn't connect to the download server. Check your connection and try again.");
    bridge.respond("get_models_dir", "/home/ada/.local/share/com.tindlewick.app/models");
    await start([{ ...model("BaseEn", false), file_name: "ggml-base.en.bin" }]);
    await click(/^Next/);
    expect(screen.getByText("The speech model for English could not be downloaded.")).toBeTruthy();
    expect(screen.queryByText(/Please be patient/)).toBeNull();
    expect(screen.getByRole("status").textContent).toBe("Download failed");
    expect(screen.getByRole("alert").textContent).toBe(
      "Couldn't connect to the download server. Check your connection and try again." +
        "Without network access, place the model file ggml-base.en.bin in /home/ada/.local/share/com.tindlewick.app/models " +
        "yourself, then press Try again: it picks the file up." +
        "Try again",
    );
    // The file is there now: the download answers with it at once.
    bridge.respond("download_model", "/home/ada/.local/share/com.tindlewick.app/models/ggml-base.en.bin");
    await click("Try again");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(bridge.callsOf("set_whisper_model").map((c) => c.args)).toEqual([{ modelType: "BaseEn" }]);
    expect(button(/^Next/).hasAttribute("disabled")).toBe(false);
  });

  it("a model chosen against while it downloads does not become active when its download ends", async () => {
    setLocale("de");
    const first = deferred();
    bridge.respond("download_model", (args: Record<string, unknown> | undefined) => (args?.modelType === "Base" ? first.promise : null));
    await start([model("BaseEn", false), model("Base", false)]);
    await click(/^Next/);
    await act(async () => {
      fireEvent.click(screen.getByRole("radio", { name: /Deutsch/ }));
      await settle(20);
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("radio", { name: /English/ }));
      await settle(20);
    });
    await act(async () => {
      first.resolve(null);
      await settle(20);
    });
    expect(bridge.callsOf("set_whisper_model").map((c) => c.args)).toEqual([{ modelType: "BaseEn" }]);
  });
});

describe("the microphone test", () => {
  beforeEach(() => setLocale("en"));

  it("records with the level strip, then shows what was heard and lets the user go on", async () => {
    await start();
    await toMicStep();
    expect(screen.getByText("Hello — this is a quick test of voice typing. One, two, three.")).toBeTruthy();
    expect(button("Test your mic to continue").hasAttribute("disabled")).toBe(true);
    await click("Start recording");
    expect(bridge.callsOf("start_recording")).toHaveLength(1);
    expect(bridge.listenerCount("audio-level")).toBe(1);
    expect(button("Back").hasAttribute("disabled")).toBe(true);
    bridge.respond("run_test_transcription", HEARD);
    await click("Stop recording");
    expect(bridge.listenerCount("audio-level")).toBe(0);
    expect(screen.getByText("hello there")).toBeTruthy();
    expect(screen.getByText("Looks great — your microphone is working.")).toBeTruthy();
    expect(steps()).toContainEqual(["onboarding_mic_test_completed", "got_text"]);
    await click(/^Next/);
    expect(heading()).toBe("Set your hotkey");
  });

  it("Back waits while the test transcribes", async () => {
    await start();
    await toMicStep();
    await click("Start recording");
    const answer = deferred();
    bridge.respond("run_test_transcription", () => answer.promise);
    await click("Stop recording");
    expect(screen.getByText("Transcribing…")).toBeTruthy();
    expect(button("Back").hasAttribute("disabled")).toBe(true);
    await act(async () => {
      answer.resolve(HEARD);
      await settle(20);
    });
    expect(button("Back").hasAttribute("disabled")).toBe(false);
  });

  it("a capture still running when the flow goes away is stopped and its result dropped", async () => {
    const started = await start();
    await toMicStep();
    await click("Start recording");
    expect(bridge.callsOf("run_test_transcription")).toHaveLength(0);
    started.unmount();
    expect(bridge.callsOf("run_test_transcription")).toHaveLength(1);
  });

  it("one failed test keeps Next closed; a second opens Continue anyway and its dialog; a pass gives Next again", async () => {
    await start();
    await toMicStep();
    bridge.respond("run_test_transcription", SILENT);
    await click("Start recording");
    await click("Stop recording");
    expect(screen.getByText("Your mic was on, but very quiet")).toBeTruthy();
    expect(screen.getByText(/We captured 2\.5s of audio/)).toBeTruthy();
    expect(button("Test your mic to continue").hasAttribute("disabled")).toBe(true);
    await click("Try again");
    await click("Start recording");
    await click("Stop recording");
    expect(steps().filter(([s]) => s === "onboarding_mic_test_completed")).toEqual([
      ["onboarding_mic_test_completed", "silence"],
      ["onboarding_mic_test_completed", "silence"],
    ]);
    await click("Continue anyway");
    expect(screen.getByRole("dialog").textContent).toContain("Your mic is nearly silent");
    expect(document.activeElement?.textContent).toBe("Try again");
    await act(async () => {
      fireEvent.click(document.activeElement!);
      await settle(5);
    });
    expect(screen.queryByRole("dialog")).toBeNull();

    // A pass after the failures.
    bridge.respond("run_test_transcription", HEARD);
    await click("Try again");
    await click("Start recording");
    await click("Stop recording");
    expect(button(/^Next/).hasAttribute("disabled")).toBe(false);

    // Back to two failures, and through the dialog.
    bridge.respond("run_test_transcription", { ...SILENT, audio_captured: false });
    await click("Try again");
    await click("Start recording");
    await click("Stop recording");
    await click("Continue anyway");
    expect(screen.getByRole("dialog").textContent).toContain("No audio was captured");
    await act(async () => {
      fireEvent.click(screen.getAllByRole("button", { name: "Continue anyway" }).at(-1)!);
      await settle(10);
    });
    expect(heading()).toBe("Set your hotkey");
    expect(steps()).toContainEqual(["onboarding_mic_test_skipped", "after_failure_no_audio"]);
  });

  it("a refused start counts as a failed test and shows its message", async () => {
    bridge.reject("start_recording", "Audio error: device busy");
    await start();
    await toMicStep();
    await click("Start recording");
    expect(screen.getByRole("alert").textContent).toBe("Audio error: device busy");
    bridge.reject("start_recording", "Audio error: device busy again");
    await click("Start recording");
    expect(button("Continue anyway").hasAttribute("disabled")).toBe(false);
  });

  it("without a microphone: refresh and sound settings, and Continue without a mic", async () => {
    bridge.respond("get_audio_devices", []);
    await start();
    await toMicStep().catch(() => {});
    expect(heading()).toBe("No microphone detected");
    await click("Open Sound Settings");
    expect(bridge.callsOf("open_audio_settings")).toHaveLength(1);
    await click("Continue without a mic");
    expect(heading()).toBe("Set your hotkey");
    expect(steps()).toContainEqual(["onboarding_mic_test_skipped", "no_microphone"]);
  });

  it.each(["without a microphone", "after a quiet test"])("sound settings that cannot be opened say why (%s)", async (when) => {
    const none = "Could not open Sound settings: no sound settings program is installed (looked for gnome-control-center and pavucontrol)";
    bridge.reject("open_audio_settings", none);
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    if (when === "without a microphone") {
      bridge.respond("get_audio_devices", []);
      await start();
      await toMicStep().catch(() => {});
      await click("Open Sound Settings");
    } else {
      await start();
      await toMicStep();
      bridge.respond("run_test_transcription", SILENT);
      await click("Start recording");
      await click("Stop recording");
      await click("Open Sound settings");
    }
    expect(screen.getByRole("status").textContent).toBe(none);
    expect(logged).toHaveBeenCalledWith("[Onboarding] Could not open Sound settings:", none);
  });

  it("a refresh that finds a microphone turns the step into the test", async () => {
    bridge.respond("get_audio_devices", []);
    await start();
    await click(/^Next/);
    await click(/^Next/);
    bridge.respond("get_audio_devices", [MIC]);
    await click("Refresh");
    expect(heading()).toBe("Test your microphone");
    expect(screen.getByRole("combobox", { name: "Microphone" }).textContent).toContain("Default — USB Mic");
  });

  it("lists each microphone once, by its readable name", async () => {
    // As a laptop's list arrives: ALSA's routes to the same microphone are gone.
    bridge.respond("get_audio_devices", [
      { name: "HDA Intel PCH: ALC3246 Analog (hw:0,0)", is_default: true, label: "HDA Intel PCH: ALC3246 Analog" },
      { name: "Blue Snowball: USB Audio (hw:1,0)", is_default: false, label: "Blue Snowball: USB Audio" },
    ]);
    await start();
    await toMicStep();
    const select = screen.getByRole("combobox", { name: "Microphone" }) as HTMLSelectElement;
    expect([...select.options].map((o) => [o.value, o.text])).toEqual([
      ["", "Default — HDA Intel PCH: ALC3246 Analog"],
      ["Blue Snowball: USB Audio (hw:1,0)", "Blue Snowball: USB Audio"],
    ]);
    expect(select.title).toBe("Default — HDA Intel PCH: ALC3246 Analog");
  });

  it("a chosen microphone is saved and reported; a refused one goes back and says why", async () => {
    bridge.respond("get_audio_devices", [MIC, { name: "Headset", is_default: false, label: "Headset" }]);
    await start();
    await toMicStep();
    const select = screen.getByRole("combobox", { name: "Microphone" }) as HTMLSelectElement;
    await act(async () => {
      fireEvent.change(select, { target: { value: "Headset" } });
      await settle(10);
    });
    expect(bridge.callsOf("set_selected_audio_device").map((c) => c.args)).toEqual([{ deviceName: "Headset" }]);
    expect(select.value).toBe("Headset");
    bridge.reject("set_selected_audio_device", "Audio error: gone");
    await act(async () => {
      fireEvent.change(select, { target: { value: "" } });
      await settle(10);
    });
    expect(select.value).toBe("Headset");
    expect(screen.getByRole("alert").textContent).toBe("Couldn't save the microphone: Audio error: gone");
    expect(steps()).toEqual(
      expect.arrayContaining([
        ["onboarding_audio_device_changed", "Headset"],
        ["onboarding_audio_device_changed", "default"],
      ]),
    );
  });
});

describe("the hotkey, the recording mode and auto-paste", () => {
  beforeEach(() => setLocale("en"));

  beforeEach(() => bridge.respond("get_audio_devices", []));

  async function toHotkeyStep() {
    await click(/^Next/);
    await click(/^Next/);
    await click("Continue without a mic");
    expect(heading()).toBe("Set your hotkey");
  }

  it("a captured hotkey is saved by Next, told to the frame and reported", async () => {
    const started = await start();
    await toHotkeyStep();
    await click("Change");
    await act(async () => {
      fireEvent.keyDown(window, { key: "k", code: "KeyK" });
    });
    expect(screen.getByRole("alert").textContent).toBe("At least one modifier (Ctrl/Alt/Shift/Super) is required");
    await act(async () => {
      fireEvent.keyDown(window, { key: "K", code: "KeyK", ctrlKey: true, altKey: true });
    });
    expect(screen.getByText("Ctrl+Alt+K")).toBeTruthy();
    bridge.reject("set_hotkey", "Hotkey error: taken");
    await click(/^Next/);
    expect(heading()).toBe("Set your hotkey");
    expect(screen.getByRole("alert").textContent).toBe("Hotkey error: taken");
    bridge.respond("set_hotkey", null);
    await click(/^Next/);
    expect(heading()).toBe("How it works");
    expect(started.onHotkeyChanged).toHaveBeenCalledWith("Ctrl+Alt+K");
    expect(steps()).toContainEqual(["onboarding_hotkey_changed", "Ctrl+Alt+K"]);
  });

  it("a capture started with Change ends when Back leaves the step: the keys are the page's again", async () => {
    await start();
    await toHotkeyStep();
    await click("Change");
    expect(screen.getByText("Press a key combination…")).toBeTruthy();
    await click("Back");
    expect(heading()).toBe("No microphone detected");
    for (const keys of [{ key: "Tab", code: "Tab" }, { key: "r", code: "KeyR", ctrlKey: true }]) {
      const event = new KeyboardEvent("keydown", { ...keys, bubbles: true, cancelable: true });
      act(() => {
        window.dispatchEvent(event);
      });
      expect(event.defaultPrevented).toBe(false);
    }
    await click("Continue without a mic");
    expect(heading()).toBe("Set your hotkey");
    expect(screen.queryByText("Press a key combination…")).toBeNull();
    expect(screen.queryByText("Ctrl+R")).toBeNull();
    await click(/^Next/);
    expect(heading()).toBe("How it works");
    expect(bridge.callsOf("set_hotkey")).toEqual([]);
  });

  it("the recording mode changes once accepted; auto-paste flips back when refused", async () => {
    await start();
    await toHotkeyStep();
    bridge.reject("set_recording_mode", "no");
    await act(async () => {
      fireEvent.click(screen.getByRole("radio", { name: /Push to talk/ }));
      await settle(10);
    });
    expect(screen.getByRole("radio", { name: /Toggle/ }).getAttribute("aria-checked")).toBe("true");
    bridge.respond("set_recording_mode", null);
    await act(async () => {
      fireEvent.click(screen.getByRole("radio", { name: /Push to talk/ }));
      await settle(10);
    });
    expect(screen.getByRole("radio", { name: /Push to talk/ }).getAttribute("aria-checked")).toBe("true");
    await click(/^Next/);
    const toggle = screen.getByRole("switch", { name: "Auto-paste" });
    bridge.reject("set_auto_paste", "no");
    await act(async () => {
      fireEvent.click(toggle);
      await settle(10);
    });
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    expect(bridge.callsOf("set_auto_paste").map((c) => c.args)).toEqual([{ enabled: false }]);
  });
});

describe("try it for real, and the summary", () => {
  beforeEach(() => setLocale("en"));

  beforeEach(() => bridge.respond("get_audio_devices", []));

  async function toTryIt() {
    await click(/^Next/);
    await click(/^Next/);
    await click("Continue without a mic");
    await click(/^Next/);
    await click(/^Next/);
    expect(heading()).toBe("Try it for real");
  }

  it("follows the dictation events to a delivered one, confirmed once, then completes from the summary", async () => {
    const started = await start(undefined, "Ctrl+Alt+D");
    await toTryIt();
    expect(button("Waiting for your first dictation").hasAttribute("disabled")).toBe(true);
    expect(screen.getByText("Waiting for your first dictation…")).toBeTruthy();
    await emit("recording-started");
    expect(screen.getByText("Listening…")).toBeTruthy();
    await emit("paste-focus-lost");
    expect(screen.getByText("Your words were ready, but the text field wasn't focused any more")).toBeTruthy();
    expect(button("Finish setup without testing")).toBeTruthy();
    await emit("recording-started");
    await emit("transcribing");
    expect(screen.getByText("Transcribing…")).toBeTruthy();
    await emit("pipeline-complete", { text: "hi", word_count: 1, delivered: true });
    expect(screen.getByText("It worked — your words landed in the other app.")).toBeTruthy();
    await emit("pipeline-complete", { text: "hi", word_count: 1, delivered: true });
    expect(steps().filter(([s]) => s === "onboarding_try_it_confirmed")).toEqual([["onboarding_try_it_confirmed", "dictated"]]);
    await click("It worked — continue");
    expect(heading()).toBe("You're All Set");
    expect(screen.getByText("Base English")).toBeTruthy();
    await click("Start Using Tindlewick");
    expect(started.onComplete).toHaveBeenCalledTimes(1);
    expect(steps().slice(-2)).toEqual([
      ["onboarding_step_summary", null],
      ["onboarding_completed", "finished"],
    ]);
  });

  it("after 45 s with nothing delivered: the hint and the way out", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await start(undefined, "");
    await toTryIt();
    expect(screen.getByText("Ctrl + Shift + Space")).toBeTruthy();
    expect(screen.queryByText(/Nothing happens when you press/)).toBeNull();
    await act(async () => {
      vi.advanceTimersByTime(44_999);
    });
    expect(screen.queryByText(/Nothing happens when you press/)).toBeNull();
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    expect(screen.getByText(/Nothing happens when you press/)).toBeTruthy();
    await click("Finish setup without testing");
    expect(heading()).toBe("You're All Set");
    expect(steps()).toContainEqual(["onboarding_try_it_skipped", "idle"]);
  });

  it("leaving the step stops listening; a failure's kind is what a skip reports", async () => {
    await start();
    await toTryIt();
    expect(bridge.listenerCount("pipeline-complete")).toBe(1);
    await click("Back");
    expect(bridge.listenerCount("pipeline-complete")).toBe(0);
    await click(/^Next/);
    await emit("dictation-silent-capture");
    await click("Finish setup without testing");
    expect(steps()).toContainEqual(["onboarding_try_it_skipped", "silent"]);
  });

  it("the summary follows the engine: preparing, a load failure with its retry, ready", async () => {
    await start();
    await toTryIt();
    await emit("paste-target-gone");
    await click("Finish setup without testing");
    expect(steps()).toContainEqual(["onboarding_try_it_skipped", "no_target"]);
    expect(screen.getByRole("status").textContent).toContain("Preparing engine…");
    await emit("engine-preload-complete", { success: false, error: "out of memory" });
    expect(screen.getByRole("alert").textContent).toContain("out of memory");
    const preloads = bridge.callsOf("trigger_engine_preload").length;
    await click("Retry");
    expect(bridge.callsOf("trigger_engine_preload")).toHaveLength(preloads + 1);
    await emit("engine-preload-complete", { success: true });
    expect(screen.getByRole("status").textContent).toBe("Ready to go!");
    expect(button("Start Using Tindlewick").hasAttribute("disabled")).toBe(false);
  });

  it("a telemetry failure changes nothing", async () => {
    bridge.reject("log_onboarding_step", "Cloud error: offline");
    await start();
    await click(/^Next/);
    expect(heading()).toBe("All set");
  });
});
