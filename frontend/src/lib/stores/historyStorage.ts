// Where DictationStore keeps its history: the local-storage record
// "tindlewick-history", {"state":{"transcriptHistory":[...],"lastResult":...},"version":0}.
//
// - The store saves on every change of its state, levels included. A save
//   whose history and last result are the very objects of the last save is
//   skipped before anything is serialised (the store replaces them, never
//   edits them), so a level update costs nothing however long the history;
//   a save whose text equals the last one read or written is not written.
// - A stored record of another version is left untouched: it is logged, not
//   restored, and nothing is written over it for the life of the page.
// - A record of this version is restored as far as it can be shown: damaged
//   entries and fields are dropped, once logged; the next write stores the
//   rest. The last result, which the Record view lays out at start, counts
//   as damaged with a text or rewrite longer than any dictation gives
//   (MAX_RESTORED_RESULT_CHARS): laying out megabytes there held the start
//   for most of a minute. History keeps its entries as they are.
// - A write over the storage quota first removes the changelog's copies (the
//   changelog client fetches them again); only when the record still does
//   not fit does it drop the oldest entries until it fits, and report how
//   many it kept (`onTrimmed`).
// - Any other storage failure only loses the write: the store works on.

import type { PersistStorage, StorageValue } from "zustand/middleware";
import { isChangelogCacheKey } from "../../shared/webStorage";
import type { HistoryEntry } from "../types";
import { readStoredEntry } from "./storedHistoryEntry";

export const HISTORY_VERSION = 0;

/**
 * The longest text or rewrite of a restored last result. The longest
 * recording, 30 minutes of fast speech, gives about 40,000 characters.
 */
export const MAX_RESTORED_RESULT_CHARS = 100_000;

export interface PersistedHistory {
  transcriptHistory: HistoryEntry[];
  lastResult: HistoryEntry | null;
}

export interface HistoryStorage extends PersistStorage<PersistedHistory> {
  /** True after a record of another version was found: nothing is written. */
  readonly foreignRecord: boolean;
}

export interface HistoryStorageOptions {
  /** The storage area; may throw or return undefined when storage is disabled. */
  storage: () => Storage | undefined;
  /** Called after a write that fitted only without the oldest entries. */
  onTrimmed?: (kept: number, dropped: number) => void;
}

function isQuotaError(error: unknown): boolean {
  if (!(error instanceof DOMException)) return false;
  return error.name === "QuotaExceededError" || error.name === "NS_ERROR_DOM_QUOTA_REACHED" || error.code === 22;
}

/** Removes the changelog's copies from `s`; whether there was one. */
function removeChangelogCopies(s: Storage): boolean {
  const keys: string[] = [];
  for (let i = 0; i < s.length; i++) {
    const key = s.key(i);
    if (key !== null && isChangelogCacheKey(key)) keys.push(key);
  }
  for (const key of keys) s.removeItem(key);
  return keys.length > 0;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/**
 * The stored state as far as it has the record's shape and can be shown:
 * other members, entries without their text and fields of the wrong type
 * are dropped (storedHistoryEntry.ts), and what was dropped is logged once.
 */
function readState(state: unknown): Partial<PersistedHistory> {
  if (!isRecord(state)) return {};
  const out: Partial<PersistedHistory> = {};
  let droppedEntries = 0;
  let droppedFields = 0;
  const read = (value: unknown, maxTextChars?: number): HistoryEntry | null => {
    const reading = readStoredEntry(value, maxTextChars);
    if (reading.entry === null) droppedEntries++;
    droppedFields += reading.droppedFields;
    return reading.entry;
  };
  if (Array.isArray(state.transcriptHistory))
    out.transcriptHistory = state.transcriptHistory
      .map((entry) => read(entry))
      .filter((e): e is HistoryEntry => e !== null);
  if (state.lastResult === null) out.lastResult = null;
  else if (state.lastResult !== undefined) out.lastResult = read(state.lastResult, MAX_RESTORED_RESULT_CHARS);
  if (droppedEntries > 0 || droppedFields > 0)
    console.warn(
      `[DictationStore] Stored history has damaged records: ${plural(droppedEntries, "entry", "entries")} and ` +
        `${plural(droppedFields, "field", "fields")} that cannot be shown were dropped; the rest is kept`,
    );
  return out;
}

export function createHistoryStorage(options: HistoryStorageOptions): HistoryStorage {
  let lastText: string | null = null;
  // The objects of the last save that was read, written or found unchanged.
  let lastSaved: PersistedHistory | null = null;
  let foreignRecord = false;
  let warnedWriteFailure = false;

  const area = (): Storage | undefined => {
    try {
      return options.storage();
    } catch {
      return undefined;
    }
  };

  const warnOnce = (message: string, error: unknown) => {
    if (warnedWriteFailure) return;
    warnedWriteFailure = true;
    console.warn(message, error);
  };

  // The largest number of newest entries whose record fits, written; -1 when none does.
  const writeTrimmed = (s: Storage, name: string, value: StorageValue<PersistedHistory>): number => {
    const history = value.state.transcriptHistory;
    const textWith = (n: number) =>
      JSON.stringify({ ...value, state: { ...value.state, transcriptHistory: history.slice(0, n) } });
    const tryWrite = (n: number): boolean => {
      const text = textWith(n);
      try {
        s.setItem(name, text);
        lastText = text;
        lastSaved = null;
        return true;
      } catch (error) {
        if (!isQuotaError(error)) throw error;
        return false;
      }
    };
    // The record grows with the number of entries kept, so the largest count
    // that fits is found by halving: lo fits (or is -1), hi does not.
    let lo = -1;
    let hi = history.length;
    while (hi - lo > 1) {
      const mid = Math.floor((lo + hi) / 2);
      if (tryWrite(mid)) lo = mid;
      else hi = mid;
    }
    // A refused write leaves the stored record as it was, so the last
    // successful write is the one of `lo`.
    return lo;
  };

  return {
    get foreignRecord() {
      return foreignRecord;
    },

    getItem(name) {
      let text: string | null = null;
      try {
        text = area()?.getItem(name) ?? null;
      } catch {
        text = null;
      }
      lastText = text;
      lastSaved = null;
      if (text === null) return null;
      let parsed: unknown;
      try {
        parsed = JSON.parse(text);
      } catch (error) {
        console.warn("[DictationStore] Stored history is not readable JSON; starting empty:", error);
        return null;
      }
      if (!isRecord(parsed)) return null;
      if (parsed.version !== HISTORY_VERSION) {
        foreignRecord = true;
        console.warn(
          `[DictationStore] Stored history has version ${JSON.stringify(parsed.version)} and no migration; ` +
            "it is left untouched and this session's history is not saved",
        );
        return null;
      }
      return { state: readState(parsed.state) as PersistedHistory, version: HISTORY_VERSION };
    },

    setItem(name, value) {
      if (foreignRecord) return;
      const { transcriptHistory, lastResult } = value.state;
      if (lastSaved?.transcriptHistory === transcriptHistory && lastSaved.lastResult === lastResult) return;
      const text = JSON.stringify(value);
      if (text === lastText) {
        lastSaved = { transcriptHistory, lastResult };
        return;
      }
      const s = area();
      if (!s) return;
      // Whether the record is stored; false when it did not fit.
      const write = (): boolean => {
        try {
          s.setItem(name, text);
          lastText = text;
          lastSaved = { transcriptHistory, lastResult };
          return true;
        } catch (error) {
          if (!isQuotaError(error)) throw error;
          return false;
        }
      };
      try {
        if (write()) return;
        // What can be fetched again gives way before any history does.
        if (removeChangelogCopies(s) && write()) return;
      } catch (error) {
        warnOnce("[DictationStore] Failed to save history:", error);
        return;
      }
      try {
        const total = value.state.transcriptHistory.length;
        const kept = writeTrimmed(s, name, value);
        if (kept < 0) {
          warnOnce("[DictationStore] History does not fit in storage even without entries", undefined);
          return;
        }
        if (kept < total) options.onTrimmed?.(kept, total - kept);
      } catch (error) {
        warnOnce("[DictationStore] Failed to save history:", error);
      }
    },

    removeItem(name) {
      if (foreignRecord) return;
      try {
        area()?.removeItem(name);
        lastText = null;
        lastSaved = null;
      } catch {
        // Nothing stored can be removed from a storage that fails.
      }
    },
  };
}
