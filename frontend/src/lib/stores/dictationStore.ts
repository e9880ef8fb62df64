// The main window's view of the dictation: status, levels, the delivered
// history (the one persisted part) and the diagnostic. Its failures show in
// the notice store's error toast.
// Runs on the page's one script thread; every change notifies subscribers
// at once and rewrites the stored record (identical texts are not written).

import { create } from "zustand";
import { persist } from "zustand/middleware";
import { estimateCost } from "../cost";
import type { DiagnosticKind, DiagnosticRecord, HistoryEntry, TranscriptionResult } from "../types";
import { STORAGE_KEYS } from "../../shared/webStorage";
import { HISTORY_VERSION, createHistoryStorage, type HistoryStorage, type PersistedHistory } from "./historyStorage";
import { useNoticeStore, type NoticeStore } from "./noticeStore";

export type DictationStatus = "idle" | "recording" | "transcribing" | "processing" | "done" | "error";

export const LEVEL_HISTORY_LENGTH = 30;
export const MAX_HISTORY = 500;
/** Spacing of the timestamps given to stored entries that have none. */
export const MISSING_TIMESTAMP_STEP_MS = 60_000;

/** Diagnostics that a result with words makes obsolete; the other two stay. */
const CLEARED_BY_WORDS: ReadonlySet<DiagnosticKind> = new Set([
  "silence",
  "no_words",
  "capture_stalled",
  "silent_capture",
  "recording_too_long",
  "gpu_reenabled",
  "dictation_failed",
]);

export interface DictationState {
  status: DictationStatus;
  audioLevel: number;
  /** the last 30 levels, oldest first */
  audioLevelHistory: number[];
  /** seconds, written by the status strip */
  duration: number;
  lastResult: HistoryEntry | null;
  /** newest first, at most 500 */
  transcriptHistory: HistoryEntry[];
  diagnostic: DiagnosticRecord | null;

  /** The status; the error toast goes. */
  setStatus(status: DictationStatus): void;
  setAudioLevel(level: number): void;
  setDuration(seconds: number): void;
  setLastResult(result: TranscriptionResult): void;
  /** The toast's text and status "error". */
  setError(message: string): void;
  /**
   * A dictation that failed: status "error" and the banner with the
   * pipeline's text, which stays until dismissed or the next dictation
   * (the window may be looked at long after the failure).
   */
  setFailure(message: string): void;
  setDiagnostic(record: DiagnosticRecord): void;
  clearDiagnostic(): void;
  clearHistory(): void;
  deleteHistoryEntry(index: number): void;
  reset(): void;
}

const zeros = () => new Array<number>(LEVEL_HISTORY_LENGTH).fill(0);

export interface DictationStoreOptions {
  /** The storage area of the history record. */
  storage: () => Storage | undefined;
  /** Milliseconds since the epoch. */
  now?: () => number;
  /** Where the error toast shows (the window's one notice store unless given). */
  notices?: NoticeStore;
}

/** The text the user got: the rewrite when there is one. */
function deliveredText(result: TranscriptionResult): string {
  return result.processed_text ?? result.text ?? "";
}

/**
 * Entries without a timestamp get now - position x 60 s (older entries
 * earlier) and the list is cut to 500. Returns null when nothing changes.
 */
export function normaliseStoredHistory(history: HistoryEntry[], now: number): HistoryEntry[] | null {
  let changed = history.length > MAX_HISTORY;
  const kept = history.slice(0, MAX_HISTORY).map((entry, position) => {
    if (typeof entry.timestamp === "number") return entry;
    changed = true;
    return { ...entry, timestamp: now - position * MISSING_TIMESTAMP_STEP_MS };
  });
  return changed ? kept : null;
}

export function createDictationStore(options: DictationStoreOptions) {
  const now = options.now ?? Date.now;
  const notices = options.notices ?? useNoticeStore;
  let trimReported = false;
  // Set once the store exists; the storage reports trims after a write.
  let applyTrim: (kept: number, dropped: number) => void = () => {};

  const storage: HistoryStorage = createHistoryStorage({
    storage: options.storage,
    onTrimmed: (kept, dropped) => applyTrim(kept, dropped),
  });

  const store = create<DictationState>()(
    persist(
      (set) => ({
        status: "idle",
        audioLevel: 0,
        audioLevelHistory: zeros(),
        duration: 0,
        lastResult: null,
        transcriptHistory: [],
        diagnostic: null,

        setStatus: (status) => {
          set({ status });
          notices.getState().clearError();
        },
        setAudioLevel: (level) =>
          set((s) => ({ audioLevel: level, audioLevelHistory: [...s.audioLevelHistory.slice(1), level] })),
        setDuration: (seconds) => set({ duration: seconds }),

        setLastResult: (result) =>
          set((s) => {
            const entry: HistoryEntry = { ...result, timestamp: now() };
            const cost = estimateCost(result.llm_model, result.input_tokens, result.output_tokens, result.total_tokens);
            if (cost === undefined) delete entry.cost_usd;
            else entry.cost_usd = cost;

            if (result.word_count === 0 && deliveredText(result).trim() === "") return { status: "done" };

            const clearDiagnostic =
              result.word_count > 0 && s.diagnostic !== null && CLEARED_BY_WORDS.has(s.diagnostic.kind);
            return {
              lastResult: entry,
              status: "done",
              transcriptHistory: [entry, ...s.transcriptHistory].slice(0, MAX_HISTORY),
              ...(clearDiagnostic ? { diagnostic: null } : {}),
            };
          }),

        setError: (message) => {
          notices.getState().showError(message);
          set({ status: "error" });
        },
        setDiagnostic: (record) => set({ diagnostic: record }),
        clearDiagnostic: () => set({ diagnostic: null }),
        setFailure: (message) => {
          notices.getState().clearError();
          set({ status: "error", diagnostic: { kind: "dictation_failed", message } });
        },
        clearHistory: () => set({ transcriptHistory: [], lastResult: null }),
        deleteHistoryEntry: (index) =>
          set((s) => {
            const transcriptHistory = s.transcriptHistory.filter((_, i) => i !== index);
            return index === 0
              ? { transcriptHistory, lastResult: transcriptHistory[0] ?? null }
              : { transcriptHistory };
          }),
        reset: () => set({ status: "idle", audioLevel: 0, audioLevelHistory: zeros(), duration: 0 }),
      }),
      {
        name: STORAGE_KEYS.history,
        version: HISTORY_VERSION,
        storage,
        partialize: (s): PersistedHistory => ({ transcriptHistory: s.transcriptHistory, lastResult: s.lastResult }),
      },
    ),
  );

  applyTrim = (kept, dropped) => {
    // After the write that found the quota: the store follows what was kept,
    // so the history on screen is the one the next start will show.
    queueMicrotask(() => {
      store.setState((s) => ({ transcriptHistory: s.transcriptHistory.slice(0, kept) }));
      if (trimReported) return;
      trimReported = true;
      console.warn(`[DictationStore] History exceeds the storage quota; dropped the oldest ${dropped} entries`);
      notices
        .getState()
        .showError(`Your history no longer fits in storage, so the oldest ${dropped} entries were removed.`);
    });
  };

  // Storage is synchronous: the record has been read by now.
  const normalised = normaliseStoredHistory(store.getState().transcriptHistory, now());
  if (normalised) store.setState({ transcriptHistory: normalised });

  return store;
}

export type DictationStore = ReturnType<typeof createDictationStore>;

/** The main window's one DictationStore, restored from local storage when the script loads. */
export const useDictationStore: DictationStore = createDictationStore({ storage: () => window.localStorage });
