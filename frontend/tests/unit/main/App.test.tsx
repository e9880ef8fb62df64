// The main window's frame against a mock bridge: the gate, the start-up
// reads, the optimistic toggles, the toast, the engine load and the hotkey
// shared by every caption.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAccountStore } from "../../../src/lib/stores/accountStore";
import { useDictationStore } from "../../../src/lib/stores/dictationStore";
import { MODELS_AT_START, useModelsStore } from "../../../src/lib/stores/modelsStore";
import { NOTICES_AT_START, useNoticeStore } from "../../../src/lib/stores/noticeStore";
import { useProviderStore } from "../../../src/lib/stores/providerStore";
import { SETTINGS_AT_START, useSettingsStore } from "../../../src/lib/stores/settingsStore";
import { App } from "../../../src/main/App";
import { BASE_MODEL, SETTINGS_ANSWERS } from "../../fixtures/mainWindow";
import { SETTINGS_TAB_READS } from "../../fixtures/settingsView";
import { installMockBridge, settle, type MockBridge } from "../support/mockBridge";

// The modes view saves the main hotkey on its own; the frame must follow.
vi.mock("../../../src/main/views/ModesView", () => ({
  ModesView: ({ onHotkeyChanged }: { onHotkeyChanged: (h: string) => void }) => (
    <button type="button" onClick={() => onHotkeyChanged("Super+Alt+M")}>
      save a new main hotkey
    </button>
  ),
}));

// The first-run flow has tests of its own; here only its completion matters.
// It saves a hotkey through the settings store, as the real one does.
vi.mock("../../../src/main/onboarding/Onboarding", async () => {
  const { useSettingsStore } = await import("../../../src/lib/stores/settingsStore");
  return {
    Onboarding: ({ onComplete }: { onComplete: () => void }) => (
      <>
        <h1>Welcome to Tindlewick</h1>
        <button type="button" onClick={() => useSettingsStore.getState().hotkeySaved("Ctrl+Alt+O")}>
          save a hotkey during onboarding
        </button>
        <button type="button" onClick={onComplete}>
          Start Using Tindlewick
        </button>
      </>
    ),
  };
});

let bridge: MockBridge;
// How long a view loaded on first show may take to appear (its chunk is
// imported then; a busy machine can take more than the default second).
const LAZY_LOAD = 10_000;

function answer(overrides: Record<string, unknown> = {}) {
  for (const [cmd, value] of Object.entries({ ...SETTINGS_ANSWERS, get_recent_languages: ["en"], get_available_models: [BASE_MODEL], ...overrides }))
    bridge.respond(cmd, value);
}

beforeEach(() => {
  bridge = installMockBridge();
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  vi.stubGlobal("fetch", vi.fn().mockRejectedValue(new TypeError("offline")));
  useAccountStore.setState({ linked: false, isLoading: true, signedOut: false });
  useDictationStore.setState({ status: "idle", diagnostic: null, lastResult: null, transcriptHistory: [] });
  useProviderStore.setState({ activeProvider: "none", processingMode: "none", customModes: [] });
  useSettingsStore.setState(SETTINGS_AT_START);
  useModelsStore.setState(MODELS_AT_START);
  useNoticeStore.setState(NOTICES_AT_START);
  document.documentElement.className = "dark";
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function start(storage: Record<string, string> = { "tindlewick-onboarding-complete": "true" }) {
  for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
  const view = render(<App />);
  await act(() => settle(20));
  return view;
}

describe("the gate", () => {
  it("shows the loading tile until the account read answers", async () => {
    answer();
    let release!: (v: unknown) => void;
    bridge.respond("get_user_token_status", () => new Promise((r) => (release = r)));
    await start();
    expect(screen.getByLabelText("Loading")).toBeTruthy();
    await act(async () => {
      release("linked");
      await settle(20);
    });
    expect(screen.getByRole("button", { name: "Start recording" })).toBeTruthy();
  });

  const SCREENS = {
    link: () => screen.queryByRole("heading", { name: "Link your account" }),
    onboarding: () => screen.queryByRole("heading", { name: "Welcome to Tindlewick" }),
    main: () => screen.queryByRole("button", { name: "Start recording" }),
  };
  it.each<{ name: string; token: string | null; storage: Record<string, string>; shows: keyof typeof SCREENS }>([
    { name: "no token", token: null, storage: { "tindlewick-onboarding-complete": "true" }, shows: "link" },
    { name: "linked, not onboarded", token: "linked", storage: {}, shows: "onboarding" },
    { name: "linked, a stored theme counts as onboarded", token: "linked", storage: { "tindlewick-theme": "dark" }, shows: "main" },
    { name: "linked, a stored sidebar counts as onboarded", token: "linked", storage: { "tindlewick-sidebar-expanded": "false" }, shows: "main" },
  ])("$name: the $shows screen", async ({ token, storage, shows }) => {
    answer({ get_user_token_status: token });
    await start(storage);
    // The screens past the first are loaded when first shown.
    await waitFor(() => expect(SCREENS[shows]()).not.toBeNull(), { timeout: LAZY_LOAD });
    for (const [name, find] of Object.entries(SCREENS)) expect(find() !== null, name).toBe(name === shows);
  });

  it("onboarding's completion stores the flag, reloads the models and starts the engine", async () => {
    answer();
    await start({});
    const modelReads = bridge.callsOf("get_available_models").length;
    expect(bridge.callsOf("trigger_engine_preload")).toEqual([]);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Start Using Tindlewick" }));
      await settle(20);
    });
    expect(localStorage.getItem("tindlewick-onboarding-complete")).toBe("true");
    // The completion's read, and the Record view's as it is shown.
    expect(bridge.callsOf("get_available_models").length).toBe(modelReads + 2);
    expect(bridge.callsOf("trigger_engine_preload")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Start recording" })).toBeTruthy();
  });

  it("swaps the layout for the engine-loading screen between preload start and end", async () => {
    answer();
    await start();
    act(() => bridge.emit("engine-preload-started", null));
    expect(screen.getByText("Loading speech engine...")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Start recording" })).toBeNull();
    act(() => bridge.emit("engine-preload-complete", { success: false, error: "model file is corrupt" }));
    expect(screen.getByRole("button", { name: "Start recording" })).toBeTruthy();
    expect(useNoticeStore.getState().errorMessage).toBe("Engine load failed: model file is corrupt");
  });

  it("a page loaded after the engine failed learns it from the preload it asks for, and the Record view says so", async () => {
    const damaged = "Whisper error: Model file ggml-base.en.bin is damaged. Delete it in Settings → Speech & Models and download it again.";
    answer({
      trigger_engine_preload: () => {
        bridge.emit("engine-preload-started", null);
        bridge.emit("engine-preload-complete", { error: damaged, success: false });
        return null;
      },
    });
    await start();
    // The toast is an alert too; the Record view's names the failure.
    const failureShown = () =>
      screen.queryAllByRole("alert").some((a) => a.textContent?.startsWith("The speech model could not be loaded"));
    expect(bridge.callsOf("trigger_engine_preload")).toHaveLength(1);
    expect(failureShown()).toBe(true);
    expect(screen.getByText(damaged)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Start recording" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole("button", { name: "Open Speech & Models" })).toBeTruthy();
    expect(screen.queryByText("Ready to dictate.")).toBeNull();
    // Shown again after another view: still there.
    fireEvent.click(screen.getByRole("button", { name: "History" }));
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await act(() => settle(10));
    expect(failureShown()).toBe(true);
    // A dictation that comes through shows the engine loads after all.
    act(() => bridge.emit("pipeline-complete", { text: "hello", word_count: 1, delivered: true }));
    expect(failureShown()).toBe(false);
    expect((screen.getByRole("button", { name: "Start recording" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("the window shown again reads the models again and puts a model found on disk in use", async () => {
    const none = [{ ...BASE_MODEL, downloaded: false }];
    answer({ get_available_models: none, get_current_model: null });
    await start();
    expect(screen.getByText("Download a model to get started")).toBeTruthy();
    const reads = bridge.callsOf("get_available_models").length;
    // While hidden the user copies the selected model's file into the folder.
    bridge.respond("get_available_models", [BASE_MODEL]);
    bridge.respond("set_whisper_model", () => {
      bridge.respond("get_current_model", "Base");
      return null;
    });
    const visibility = vi.spyOn(document, "visibilityState", "get");
    visibility.mockReturnValue("hidden");
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await act(() => settle(10));
    expect(bridge.callsOf("get_available_models").length).toBe(reads);
    visibility.mockReturnValue("visible");
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await act(() => settle(10));
    visibility.mockRestore();
    expect(bridge.callsOf("get_available_models").length).toBeGreaterThan(reads);
    expect(bridge.callsOf("set_whisper_model")).toEqual([{ cmd: "set_whisper_model", args: { modelType: "Base" } }]);
    expect(screen.queryByText("Download a model to get started")).toBeNull();
    expect(screen.getByText("Ready when you are")).toBeTruthy();
  });

  it("a sign-out returns to the link screen, which offers Sign back in and restores nothing by itself", async () => {
    answer({ restore_user_token_from_keyring: "linked" });
    await start();
    bridge.respond("get_user_token_status", null);
    await act(async () => {
      useAccountStore.getState().setLinked(false);
      await settle(20);
    });
    expect(screen.getByRole("button", { name: "Sign back in" })).toBeTruthy();
    expect(bridge.callsOf("restore_user_token_from_keyring")).toEqual([]);
  });
});

describe("start-up", () => {
  it.each([
    { stored: "1", enabled: true },
    { stored: "0", enabled: false },
    { stored: undefined, enabled: false },
  ])("syncs beta updates from tw_beta_updates=$stored", async ({ stored, enabled }) => {
    answer();
    await start(stored === undefined ? {} : { tw_beta_updates: stored });
    expect(bridge.callsOf("set_beta_updates").map((c) => c.args)).toEqual([{ enabled }]);
  });

  it("asks where a running dictation is, so a page loaded mid-dictation shows it", async () => {
    answer({ get_dictation_status: "recording" });
    await start();
    expect(useDictationStore.getState().status).toBe("recording");
    expect(screen.getByRole("button", { name: "Stop recording" })).toBeTruthy();
  });

  it.each([
    ["idle", "idle"],
    ["pasting", "processing"],
  ])("a dictation that is %s shows as %s", async (native, status) => {
    answer({ get_dictation_status: native });
    await start();
    expect(useDictationStore.getState().status).toBe(status);
  });

  it("logs each failed read with its own text and keeps the defaults", async () => {
    answer();
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    for (const cmd of ["get_auto_paste", "get_hotkey", "get_language", "get_recent_languages", "get_voice_enabled", "get_gpu_crash_recovery", "get_available_models"])
      bridge.reject(cmd, `${cmd} failed`);
    await start();
    const texts = logged.mock.calls.map((c) => c[0]);
    expect(texts).toEqual(
      expect.arrayContaining([
        "[App] Failed to load auto-paste setting:",
        "[App] Failed to load hotkey setting:",
        "[App] Failed to load language:",
        "[App] Failed to load recent languages:",
        "[App] Failed to load voice enabled setting:",
        "[App] Failed to check GPU crash recovery:",
        "[App] Failed to load models:",
      ]),
    );
    expect(screen.getByText("Ctrl + Shift + Space")).toBeTruthy();
  });

  it("a hotkey failure at start opens the dialog; an empty one opens nothing", async () => {
    answer({ get_hotkey_failure: "Ctrl+Shift+Space" });
    await start();
    expect(screen.getByRole("dialog", { name: "Pick a keyboard shortcut" })).toBeTruthy();
    cleanup();
    // The notices live in their store, beyond one mounting of the frame.
    useNoticeStore.setState(NOTICES_AT_START);
    answer({ get_hotkey_failure: "" });
    await start();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByText("No keyboard shortcut active.")).toBeNull();
  });

  it("after an update opens What's New since the previous version", async () => {
    answer({ take_post_update_notice: "0.6.16" });
    await start();
    expect(screen.getByRole("button", { name: "What's New" }).getAttribute("aria-current")).toBe("page");
  });

  it("reports a GPU crash recovery in the toast", async () => {
    answer({ get_gpu_crash_recovery: true });
    await start();
    expect(screen.getByRole("alert").textContent).toContain(
      "GPU acceleration was disabled due to a crash. You can re-enable it in Settings > Model.",
    );
  });
});

describe("shared settings", () => {
  it("a hotkey saved in the modes view reaches the captions and the status bar", async () => {
    answer();
    await start();
    fireEvent.click(screen.getByRole("button", { name: "Modes" }));
    fireEvent.click(await screen.findByRole("button", { name: "save a new main hotkey" }, { timeout: LAZY_LOAD }));
    expect(screen.getByText("Super + Alt + M")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    expect(screen.getByText((_, el) => el?.tagName === "P" && el.textContent === "Press Super+Alt+M and start talking")).toBeTruthy();
  });

  it.each([
    { name: "auto-paste", button: /Auto-paste/, item: "Clipboard only", cmd: "set_auto_paste", log: "[App] Failed to set auto-paste:", after: /Auto-paste/ },
    { name: "voice", button: /Ready/, item: null, cmd: "set_voice_enabled", log: "[App] Failed to set voice enabled:", after: /Ready/ },
  ])("a refused $name toggle flips back", async ({ button, item, cmd, log, after }) => {
    answer();
    bridge.reject(cmd, "Settings error: disk full");
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    await start();
    fireEvent.click(screen.getByRole(item ? "button" : "switch", { name: button }));
    if (item) fireEvent.click(screen.getByRole("menuitemradio", { name: item }));
    await act(() => settle(20));
    expect(bridge.callsOf(cmd).map((c) => c.args)).toEqual([{ enabled: false }]);
    expect(logged).toHaveBeenCalledWith(log, "Settings error: disk full");
    expect(screen.getByRole(item ? "button" : "switch", { name: after })).toBeTruthy();
  });

  it("a refused language change puts the old language back", async () => {
    answer({ get_recent_languages: ["en", "fr"] });
    bridge.reject("set_language", "Settings error: nope");
    vi.spyOn(console, "error").mockImplementation(() => {});
    await start();
    fireEvent.click(screen.getByTitle("Speech language"));
    fireEvent.click(screen.getByRole("menuitemradio", { name: /French/ }));
    await act(() => settle(20));
    expect(screen.getByTitle("Speech language").textContent).toContain("English");
  });

  it("an accepted language change reads the recent languages and the models again", async () => {
    answer({ get_recent_languages: ["en", "fr"] });
    await start();
    const reads = bridge.callsOf("get_recent_languages").length;
    fireEvent.click(screen.getByTitle("Speech language"));
    fireEvent.click(screen.getByRole("menuitemradio", { name: /French/ }));
    await act(() => settle(20));
    expect(bridge.callsOf("get_recent_languages").length).toBe(reads + 1);
    expect(screen.getByTitle("Speech language").textContent).toContain("French");
  });

  it("shows no language menu for the second engine, and an unknown code in upper case", async () => {
    answer({ get_asr_engine: "Parakeet" });
    await start();
    expect(screen.queryByTitle("Speech language")).toBeNull();
    cleanup();
    answer({ get_language: "xx" });
    await start();
    expect(screen.getByTitle("Speech language").textContent).toContain("XX");
  });

  it("switching to a Whisper model from the second engine switches the engine first", async () => {
    answer({ get_asr_engine: "Parakeet" });
    await start();
    fireEvent.click(screen.getByRole("button", { name: "Model: Base" }));
    fireEvent.click(screen.getByRole("menuitemradio", { name: /Base/ }));
    await act(() => settle(20));
    const order = bridge.calls.map((c) => c.cmd).filter((c) => c === "set_asr_engine" || c === "set_whisper_model");
    expect(order).toEqual(["set_asr_engine", "set_whisper_model"]);
    expect(bridge.callsOf("set_asr_engine")[0].args).toEqual({ kind: "Whisper" });
    expect(bridge.callsOf("set_whisper_model")[0].args).toEqual({ modelType: "Base" });
  });
});

describe("the error toast", () => {
  it.each([
    { first: "first", second: "second" },
    { first: "The same failure", second: "The same failure" },
  ])("a second message shown 4 s after the first stays a full 5 s ($second)", async ({ first, second }) => {
    vi.useFakeTimers();
    answer();
    await start();
    act(() => useDictationStore.getState().setError(first));
    await act(async () => void (await vi.advanceTimersByTimeAsync(4_000)));
    act(() => useDictationStore.getState().setError(second));
    await act(async () => void (await vi.advanceTimersByTimeAsync(4_999)));
    expect(useNoticeStore.getState().errorMessage).toBe(second);
    expect(screen.getByRole("alert").textContent).toContain(second);
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(useNoticeStore.getState().errorMessage).toBeNull();
  });
});

describe("the no-shortcut banner", () => {
  function press(code: string, mods: { ctrl?: boolean; alt?: boolean } = {}) {
    act(() => {
      document.body.dispatchEvent(
        new KeyboardEvent("keydown", {
          code,
          key: code.replace(/^Key/, "").toLowerCase(),
          ctrlKey: mods.ctrl ?? false,
          altKey: mods.alt ?? false,
          bubbles: true,
          cancelable: true,
        }),
      );
    });
  }

  const banner = () => screen.queryByText("No keyboard shortcut active.");

  async function skipTheDialog(storage?: Record<string, string>) {
    answer({ ...SETTINGS_TAB_READS, get_hotkey_failure: "Ctrl+Shift+Space" });
    await start(storage);
    fireEvent.click(screen.getByRole("button", { name: "Skip for now" }));
  }

  it("goes once a new hotkey is saved in Settings", async () => {
    await skipTheDialog();
    expect(banner()).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    fireEvent.click(await screen.findByRole("tab", { name: "Dictation" }));
    fireEvent.click(screen.getByRole("button", { name: "Change" }));
    press("KeyK", { ctrl: true, alt: true });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await act(() => settle(20));
    expect(bridge.callsOf("set_hotkey").map((c) => c.args)).toEqual([{ hotkey: "Ctrl+Alt+K" }]);
    expect(banner()).toBeNull();
  });

  it("stays when Settings could not save the new hotkey", async () => {
    await skipTheDialog();
    bridge.reject("set_hotkey", "Hotkey error: taken");
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    fireEvent.click(await screen.findByRole("tab", { name: "Dictation" }));
    fireEvent.click(screen.getByRole("button", { name: "Change" }));
    press("KeyK", { ctrl: true, alt: true });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await act(() => settle(20));
    expect(banner()).toBeTruthy();
  });

  it("goes once a new main hotkey is saved in Modes", async () => {
    await skipTheDialog();
    fireEvent.click(screen.getByRole("button", { name: "Modes" }));
    fireEvent.click(screen.getByRole("button", { name: "save a new main hotkey" }));
    expect(banner()).toBeNull();
  });

  it("never shows after a hotkey saved during onboarding", async () => {
    await skipTheDialog({});
    fireEvent.click(screen.getByRole("button", { name: "save a hotkey during onboarding" }));
    fireEvent.click(screen.getByRole("button", { name: "Start Using Tindlewick" }));
    await act(() => settle(20));
    expect(screen.getByRole("button", { name: "Start recording" })).toBeTruthy();
    expect(banner()).toBeNull();
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
