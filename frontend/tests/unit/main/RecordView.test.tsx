// The record view against the stores and a mock bridge: the orb's button by
// status, the captions, the style picker and the last result.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useDictationStore, type DictationStatus } from "../../../src/lib/stores/dictationStore";
import { useModelsStore } from "../../../src/lib/stores/modelsStore";
import { useNoticeStore } from "../../../src/lib/stores/noticeStore";
import { useProviderStore } from "../../../src/lib/stores/providerStore";
import { useSettingsStore } from "../../../src/lib/stores/settingsStore";
import type { HistoryEntry, ModelInfo } from "../../../src/lib/types";
import { RecordView, headerWord } from "../../../src/main/views/RecordView";
import { historyEntry } from "../../fixtures/mainWindow";
import { catalogue } from "../../fixtures/models";
import { installMockBridge, settle, type MockBridge } from "../support/mockBridge";

let bridge: MockBridge;
const onOpenSettings = vi.fn();

beforeEach(() => {
  bridge = installMockBridge();
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  onOpenSettings.mockReset();
  useDictationStore.setState({ status: "idle", lastResult: null, transcriptHistory: [] });
  useNoticeStore.setState({ errorMessage: null });
  useProviderStore.setState({ processingMode: "none", activeProvider: "none", customModes: [] });
});

afterEach(() => cleanup());

/**
 * The view with the models and the hotkey seeded in their stores; the
 * native side lists the same models when the view reads them again.
 */
function view(
  setup: { currentModel?: string | null; hasModel?: boolean; hotkey?: string; engineFailure?: string | null } = {},
) {
  const { currentModel = "Base", hasModel = true, hotkey = "Ctrl+Shift+Space", engineFailure = null } = setup;
  const models = catalogue(hasModel ? { active: "Base" } : {});
  useModelsStore.setState({ currentModel, models, engine: "Whisper", engineFailure });
  answerModels(models, currentModel);
  useSettingsStore.setState({ hotkey });
  return render(<RecordView onOpenSettings={onOpenSettings} />);
}

function answerModels(models: ModelInfo[], currentModel: string | null) {
  bridge.respond("get_available_models", models);
  bridge.respond("get_available_parakeet_models", []);
  bridge.respond("get_current_model", currentModel);
  bridge.respond("get_asr_engine", "Whisper");
}

describe("the orb's button", () => {
  it.each([
    { status: "idle", label: "Start recording", enabled: true, sends: "start_dictation" },
    { status: "done", label: "Start recording", enabled: true, sends: "start_dictation" },
    { status: "error", label: "Start recording", enabled: true, sends: "start_dictation" },
    { status: "recording", label: "Stop recording", enabled: true, sends: "run_pipeline" },
    { status: "transcribing", label: "Start recording", enabled: false, sends: null },
    { status: "processing", label: "Start recording", enabled: false, sends: null },
  ] as Array<{ status: DictationStatus; label: string; enabled: boolean; sends: string | null }>)(
    "while $status: $label, enabled $enabled, sends $sends",
    async ({ status, label, enabled, sends }) => {
      useDictationStore.setState({ status });
      view();
      const button = screen.getByRole("button", { name: label });
      expect((button as HTMLButtonElement).disabled).toBe(!enabled);
      await act(async () => {
        fireEvent.click(button);
        await settle();
      });
      const sent = bridge.calls.map((c) => c.cmd).filter((c) => c === "start_dictation" || c === "run_pipeline");
      expect(sent).toEqual(sends ? [sends] : []);
    },
  );

  it("is disabled without a model, whatever the status", () => {
    view({ hasModel: false });
    expect((screen.getByRole("button", { name: "Start recording" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows a refusal in the error toast and leaves the orb usable", async () => {
    bridge.reject("start_dictation", "Recording error: No input device available");
    view();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Start recording" }));
      await settle();
    });
    expect({ ...useDictationStore.getState(), ...useNoticeStore.getState() }).toMatchObject({
      status: "error",
      errorMessage: "Recording error: No input device available",
    });
    expect((screen.getByRole("button", { name: "Start recording" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("header and captions", () => {
  it.each([
    { status: "recording", hasModel: true, word: "Listening" },
    { status: "transcribing", hasModel: true, word: "Transcribing" },
    { status: "processing", hasModel: true, word: "Polishing" },
    { status: "idle", hasModel: true, word: "Ready when you are" },
    { status: "done", hasModel: true, word: "Ready when you are" },
    { status: "error", hasModel: true, word: "Ready when you are" },
    { status: "recording", hasModel: false, word: "Set up" },
  ] as Array<{ status: DictationStatus; hasModel: boolean; word: string }>)("$status with model $hasModel: $word", ({ status, hasModel, word }) => {
    expect(headerWord(status, hasModel)).toBe(word);
  });

  it("without a model offers the Settings download and hides the style chip", () => {
    view({ hasModel: false });
    expect(screen.getByText("Download a model to get started")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Go to Settings to download a model" }));
    expect(onOpenSettings).toHaveBeenCalledWith("speech");
    expect(screen.queryByRole("button", { name: /^Style:/ })).toBeNull();
  });

  it.each([
    { status: "idle", text: "Press Ctrl+Shift+Space and start talking" },
    { status: "recording", text: "Listening — press Ctrl+Shift+Space to stop" },
    { status: "transcribing", text: "Transcribing…" },
    { status: "processing", text: "Polishing with AI…" },
  ] as Array<{ status: DictationStatus; text: string }>)("while $status the caption reads $text", ({ status, text }) => {
    useDictationStore.setState({ status });
    view();
    expect(screen.getByText((_, el) => el?.tagName === "P" && el.textContent?.replace(/\s+/g, " ").trim() === text)).toBeTruthy();
  });

  it("follows a new hotkey at once", () => {
    view();
    act(() => useSettingsStore.setState({ hotkey: "Super+Alt+K" }));
    expect(screen.getAllByText("Super").length).toBeGreaterThan(0);
    expect(screen.getAllByText("K").length).toBeGreaterThan(0);
  });
});

const DAMAGED =
  "Whisper error: Model file ggml-base.en.bin is damaged. Delete it in Settings → Speech & Models and download it again.";

describe("a speech engine that failed to load", () => {
  it("turns the orb off and says why, with the way to Speech & Models", () => {
    view({ engineFailure: DAMAGED });
    expect((screen.getByRole("button", { name: "Start recording" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Set up")).toBeTruthy();
    expect(screen.queryByText("Ready when you are")).toBeNull();
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain("The speech model could not be loaded");
    expect(alert.textContent).toContain(DAMAGED);
    expect(screen.queryByText(/and start talking/)).toBeNull();
    expect(screen.queryByRole("button", { name: /^Style:/ })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Open Speech & Models" }));
    expect(onOpenSettings).toHaveBeenCalledWith("speech");
  });

  it("says nothing of it while no model is on disk: the download comes first", () => {
    view({ hasModel: false, engineFailure: DAMAGED });
    expect(screen.getByText("Download a model to get started")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    { how: "a new load begins", event: "engine-preload-started", payload: null },
    { how: "a load ends well", event: "engine-preload-complete", payload: { success: true } },
    { how: "there is nothing to load", event: "engine-preload-complete", payload: { skipped: true, success: true } },
  ])("goes when $how", ({ event, payload }) => {
    view({ engineFailure: DAMAGED });
    const store = useModelsStore.getState();
    act(() =>
      event === "engine-preload-started"
        ? store.enginePreloadStarted()
        : store.enginePreloadEnded(payload as { success: boolean }),
    );
    expect(screen.queryByRole("alert")).toBeNull();
    expect((screen.getByRole("button", { name: "Start recording" }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByText("Ready when you are")).toBeTruthy();
  });
});

describe("reading the models again when shown", () => {
  it("a model put on disk since the last read ends the download prompt", async () => {
    view({ hasModel: false, currentModel: null });
    await act(() => settle(10));
    expect(screen.getByText("Download a model to get started")).toBeTruthy();
    // The native side now finds the file (made the selected model's), puts it in use when asked.
    const found = catalogue({ active: "BaseEn" });
    answerModels(found, null);
    bridge.respond("set_whisper_model", () => {
      answerModels(found, "Base English");
      return null;
    });
    cleanup();
    render(<RecordView onOpenSettings={onOpenSettings} />);
    await act(() => settle(10));
    expect(screen.queryByText("Download a model to get started")).toBeNull();
    expect(screen.getByText("Ready when you are")).toBeTruthy();
    expect(bridge.callsOf("set_whisper_model")).toEqual([{ cmd: "set_whisper_model", args: { modelType: "BaseEn" } }]);
    expect(useModelsStore.getState().currentModel).toBe("Base English");
  });

  it("leaves the model in use alone", async () => {
    view();
    await act(() => settle(10));
    expect(bridge.callsOf("get_available_models")).toHaveLength(1);
    expect(bridge.callsOf("set_whisper_model")).toEqual([]);
  });
});

describe("the style picker", () => {
  async function open() {
    view();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Style: None" })));
    return screen.getByRole("dialog", { name: "Choose a style" });
  }

  it.each([
    { mode: "Meeting Notes", id: "meeting-notes", provider: "tindlewick" },
    { mode: "Clean Up", id: "clean-up", provider: "tindlewick" },
    { mode: "None", id: "none", provider: "none" },
    { mode: "Standup", id: "custom-1", provider: "tindlewick" },
  ])("choosing $mode sets the mode $id and the provider $provider", async ({ mode, id, provider }) => {
    useProviderStore.setState({ customModes: [{ id: "custom-1", name: "Standup", system_prompt: "Summarise my standup" }] });
    const picker = await open();
    await act(async () => {
      fireEvent.click(within(picker).getByRole("button", { name: new RegExp(`^${mode}`) }));
      await settle();
    });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.callsOf("set_processing_mode").map((c) => c.args)).toEqual([{ mode: id }]);
    expect(bridge.callsOf("set_active_provider").map((c) => c.args)).toEqual([{ provider }]);
    expect(useProviderStore.getState()).toMatchObject({ processingMode: id, activeProvider: provider });
  });

  it("closes on Escape, a press on the background and the close button, not on a press inside the card", async () => {
    let picker = await open();
    fireEvent.mouseDown(picker);
    fireEvent.mouseDown(within(picker).getByText("Choose a style"));
    expect(screen.queryByRole("dialog")).not.toBeNull();
    act(() => void fireEvent.keyDown(window, { key: "Escape" }));
    expect(screen.queryByRole("dialog")).toBeNull();

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Style: None" })));
    fireEvent.mouseDown(screen.getByTestId("style-picker-backdrop"));
    expect(screen.queryByRole("dialog")).toBeNull();

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Style: None" })));
    picker = screen.getByRole("dialog");
    fireEvent.click(within(picker).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.callsOf("set_processing_mode")).toEqual([]);
  });

  it("Manage modes & providers opens the AI tab of the Settings view", async () => {
    const picker = await open();
    fireEvent.click(within(picker).getByRole("button", { name: "Manage modes & providers…" }));
    expect(onOpenSettings).toHaveBeenCalledWith("ai");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("the last result", () => {
  const entry = (fields: Partial<HistoryEntry>): HistoryEntry =>
    historyEntry({ text: "the original words", duration_ms: 700, audio_duration_s: 3.05, word_count: 3, ...fields });

  it("toggles between the rewrite and the original; Copy copies the rewrite either way", async () => {
    useDictationStore.setState({ lastResult: entry({ processed_text: "The rewritten words." }) });
    view();
    const panel = screen.getByRole("region", { name: "Last result" });
    expect(within(panel).getByText("Processed Result")).toBeTruthy();
    expect(within(panel).getByText("The rewritten words.")).toBeTruthy();
    fireEvent.click(within(panel).getByTitle("Show original"));
    expect(within(panel).getByText("the original words")).toBeTruthy();
    expect(within(panel).getByTitle("Show processed").textContent).toContain("Processed");
    await act(async () => {
      fireEvent.click(within(panel).getByRole("button", { name: "Copy" }));
      await settle();
    });
    expect(bridge.callsOf("plugin:clipboard-manager|write_text").map((c) => c.args)).toEqual([{ text: "The rewritten words." }]);
    expect(within(panel).getByRole("button", { name: "Copied" })).toBeTruthy();
    expect(within(panel).getByText("Base")).toBeTruthy();
  });

  it("a failed copy is only logged", async () => {
    bridge.reject("plugin:clipboard-manager|write_text", "clipboard unavailable");
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    useDictationStore.setState({ lastResult: entry({}) });
    view();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Copy" }));
      await settle();
    });
    expect(logged).toHaveBeenCalledWith("Failed to copy:", "clipboard unavailable");
    expect(screen.queryByRole("button", { name: "Copied" })).toBeNull();
    expect(screen.queryByTitle("Show original")).toBeNull();
  });
});
