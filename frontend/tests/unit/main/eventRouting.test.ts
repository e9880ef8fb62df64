// One row per event the main window routes, with the state before, the
// payload, and what the stores and the frame show after.
import { describe, expect, it, vi } from "vitest";
import { createDictationStore, type DictationStatus } from "../../../src/lib/stores/dictationStore";
import { createNoticeStore } from "../../../src/lib/stores/noticeStore";
import type { DiagnosticRecord } from "../../../src/lib/types";
import { EVENT_ROUTES, runningStatusOf, subscribeEventRoutes } from "../../../src/main/frame/eventRouting";
import { transcriptionResult } from "../../fixtures/mainWindow";
import { MemoryStorage } from "../support/memoryStorage";
import { installMockBridge, settle } from "../support/mockBridge";

const RESULT = transcriptionResult({ text: "hello world", word_count: 2 });

const FALLBACK =
  'Your selected microphone "USB Mic" isn\'t connected, so Tindlewick used the default mic. Pick a mic in Settings → Microphone.';

interface Row {
  event: string;
  payload?: unknown;
  before?: DictationStatus;
  status: DictationStatus;
  error?: string | null;
  diagnostic?: DiagnosticRecord | null;
  failedHotkey?: string[];
  level?: number;
}

const ROWS: Row[] = [
  { event: "audio-level", payload: 0.25, before: "recording", status: "recording", level: 0.25 },
  { event: "recording-started", before: "done", status: "recording" },
  { event: "transcribing", before: "recording", status: "transcribing" },
  { event: "transcription-complete", payload: RESULT, before: "transcribing", status: "idle" },
  { event: "transcription-complete", payload: "", before: "recording", status: "recording" },
  { event: "processing-started", before: "idle", status: "processing" },
  { event: "processing-error", payload: "HTTP 500", before: "processing", status: "error", error: "AI processing failed: HTTP 500" },
  { event: "pipeline-complete", payload: RESULT, before: "idle", status: "done" },
  // A failed dictation explains itself in the banner, which stays until
  // dismissed: the window is often looked at well after the failure.
  {
    event: "pipeline-error",
    payload: "Dictation failed: Model not loaded",
    before: "transcribing",
    status: "error",
    diagnostic: { kind: "dictation_failed", message: "Dictation failed: Model not loaded" },
  },
  { event: "recording-error", payload: "No input device", before: "idle", status: "error", error: "No input device" },
  { event: "pipeline-aborted", before: "recording", status: "idle" },
  { event: "pipeline-aborted", before: "transcribing", status: "idle" },
  { event: "pipeline-aborted", before: "processing", status: "idle" },
  { event: "pipeline-aborted", before: "done", status: "done" },
  { event: "audio-device-fallback", payload: "USB Mic", before: "idle", status: "idle", error: FALLBACK },
  { event: "paste-elevation-blocked", payload: { target_title: "Editor" }, status: "idle", diagnostic: { kind: "elevated_target", targetTitle: "Editor" } },
  { event: "dictation-empty-result", payload: { kind: "no_words", audio_seconds: 3.2, rms: 0.02 }, status: "idle", diagnostic: { kind: "no_words", audioSeconds: 3.2 } },
  { event: "dictation-empty-result", payload: { kind: "silence", audio_seconds: 1.1, rms: 0.001 }, status: "idle", diagnostic: { kind: "silence", audioSeconds: 1.1 } },
  { event: "audio-capture-failed", payload: { reason: "none", selected: "USB Mic" }, status: "idle", diagnostic: { kind: "no_input_device", selectedDevice: "USB Mic" } },
  { event: "dictation-capture-stalled", payload: { press_seconds: 6.5, audio_seconds: 0.4 }, status: "idle", diagnostic: { kind: "capture_stalled", pressSeconds: 6.5, audioSeconds: 0.4 } },
  { event: "dictation-silent-capture", payload: null, status: "idle", diagnostic: { kind: "silent_capture" } },
  { event: "dictation-too-long", payload: null, status: "idle", diagnostic: { kind: "recording_too_long" } },
  { event: "gpu-reenabled-after-crash", payload: null, status: "idle", diagnostic: { kind: "gpu_reenabled" } },
  { event: "hotkey-registration-failed", payload: { hotkey: "Ctrl+Shift+Space", error: "taken" }, status: "idle", failedHotkey: ["Ctrl+Shift+Space"] },
  { event: "hotkey-registration-failed", payload: { hotkey: "", error: "taken" }, status: "idle", failedHotkey: [] },
  { event: "hotkey-registration-failed", payload: "X11 grab failed", status: "idle", failedHotkey: [] },
  {
    event: "paste-target-gone",
    before: "done",
    status: "error",
    error: "The window you were dictating into closed — your text is on the clipboard, press Ctrl+V (Ctrl+Shift+V in terminals) to paste it.",
  },
  {
    event: "paste-focus-lost",
    before: "done",
    status: "error",
    error:
      "Couldn't switch back to the app you were dictating into, so nothing was pasted — your text is on the clipboard, press Ctrl+V (Ctrl+Shift+V in terminals) to paste it.",
  },
];

async function routed() {
  const bridge = installMockBridge();
  const notices = createNoticeStore();
  const dictation = createDictationStore({ storage: () => new MemoryStorage(), notices });
  const failed: string[] = [];
  const engineWorked = vi.fn();
  const end = subscribeEventRoutes({ dictation, notices, onHotkeyFailed: (h) => failed.push(h), onEngineWorked: engineWorked });
  await settle();
  // The dictation's state with the toast it shows.
  const shown = () => ({ ...dictation.getState(), ...notices.getState() });
  return { bridge, dictation, notices, shown, failed, engineWorked, end };
}

describe("the event routing table", () => {
  it("has one row per event the window routes", () => {
    const events = EVENT_ROUTES.map((r) => r.event);
    expect(new Set(events).size).toBe(events.length);
    expect(new Set(ROWS.map((r) => r.event))).toEqual(new Set(events));
  });

  it.each(ROWS.map((row, i) => ({ ...row, name: `${i}: ${row.event} from ${row.before ?? "idle"}` })))(
    "$name",
    async (row) => {
      const { bridge, dictation, shown, failed, engineWorked, end } = await routed();
      if (row.before) dictation.setState({ status: row.before });
      bridge.emit(row.event, row.payload ?? null);
      // Only a dictation that came through says the engine loads.
      expect(engineWorked).toHaveBeenCalledTimes(row.event === "pipeline-complete" ? 1 : 0);
      const state = shown();
      expect(state.status).toBe(row.status);
      expect(state.errorMessage).toBe(row.error ?? null);
      expect(state.diagnostic).toEqual(row.diagnostic ?? null);
      expect(failed).toEqual(row.failedHotkey ?? []);
      if (row.level !== undefined) expect(state.audioLevel).toBe(row.level);
      if (row.event === "pipeline-complete") expect(state.lastResult?.text).toBe("hello world");
      end();
    },
  );

  it.each([
    { diagnostic: { kind: "dictation_failed", message: "Dictation failed: Model not loaded" }, after: null },
    { diagnostic: { kind: "no_input_device", selectedDevice: "USB Mic" }, after: { kind: "no_input_device", selectedDevice: "USB Mic" } },
  ] as Array<{ diagnostic: DiagnosticRecord; after: DiagnosticRecord | null }>)(
    "the next recording ends a failure's banner, not others ($diagnostic.kind)",
    async ({ diagnostic, after }) => {
      const { bridge, dictation, end } = await routed();
      dictation.setState({ status: "error", diagnostic });
      bridge.emit("recording-started", null);
      expect(dictation.getState().diagnostic).toEqual(after);
      end();
    },
  );

  it.each([
    ["recording", "recording"],
    ["transcribing", "transcribing"],
    ["processing", "processing"],
    ["pasting", "processing"],
    ["idle", null],
    ["toString", null],
    [null, null],
  ])("a page loading while the native side says %j shows %j", (answer, status) => {
    expect(runningStatusOf(answer)).toBe(status);
  });

  it("keeps the microphone-fallback notice on screen when the recording it concerns starts", async () => {
    const { bridge, notices, shown, end } = await routed();
    bridge.emit("audio-device-fallback", "USB Mic");
    bridge.emit("recording-started", null);
    expect(shown()).toMatchObject({ status: "recording", errorMessage: FALLBACK });
    // Shown once: the next recording starts without it.
    notices.getState().clearError();
    bridge.emit("recording-started", null);
    expect(shown().errorMessage).toBeNull();
    end();
  });

  it("hears nothing once ended, also for subscriptions that answer after the end", async () => {
    const bridge = installMockBridge();
    const dictation = createDictationStore({ storage: () => new MemoryStorage() });
    const end = subscribeEventRoutes({ dictation, onHotkeyFailed: () => {} });
    end();
    await settle();
    bridge.emit("recording-started", null);
    expect(dictation.getState().status).toBe("idle");
    expect(bridge.listenerCount("recording-started")).toBe(0);
  });
});
