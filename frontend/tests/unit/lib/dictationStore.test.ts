import { afterEach, describe, expect, it, vi } from "vitest";
import { createDictationStore, type DictationStore } from "../../../src/lib/stores/dictationStore";
import { createNoticeStore, type NoticeStore } from "../../../src/lib/stores/noticeStore";
import type { DiagnosticKind, HistoryEntry, TranscriptionResult } from "../../../src/lib/types";
import { MemoryStorage, throwingStorage } from "../support/memoryStorage";
import { settle } from "../support/mockBridge";

const KEY = "tindlewick-history";
const NOW = 1_750_000_000_000;

function result(overrides: Partial<TranscriptionResult> = {}): TranscriptionResult {
  return {
    text: "hello world",
    duration_ms: 120,
    audio_duration_s: 1.5,
    word_count: 2,
    processed_text: null,
    mode: "none",
    provider: "none",
    model: "Base",
    llm_model: null,
    input_tokens: null,
    output_tokens: null,
    total_tokens: null,
    delivered: true,
    ...overrides,
  };
}

function entry(text: string, timestamp?: number): Partial<HistoryEntry> {
  const e: Partial<HistoryEntry> = { ...result({ text }) };
  if (timestamp !== undefined) e.timestamp = timestamp;
  return e;
}

function record(history: unknown[], lastResult: unknown = null, version: unknown = 0) {
  return JSON.stringify({ state: { transcriptHistory: history, lastResult }, version });
}

const NO_VERSION = Symbol("no version");

function makeStore(
  storage: Storage = new MemoryStorage(),
  now = () => NOW,
): { store: DictationStore; storage: Storage; notices: NoticeStore; shown: () => object & { errorMessage: string | null } } {
  const notices = createNoticeStore();
  const store = createDictationStore({ storage: () => storage, now, notices });
  // The dictation's state with the toast it shows.
  return { store, storage, notices, shown: () => ({ ...store.getState(), ...notices.getState() }) };
}

function stored(storage: Storage) {
  return JSON.parse(storage.getItem(KEY)!);
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("setLastResult", () => {
  const previous = result({ text: "before" });

  it.each([
    { name: "words are added", r: result(), added: true },
    { name: "no words and blank text: only done", r: result({ word_count: 0, text: "  \n" }), added: false },
    { name: "no words and a blank rewrite: only done", r: result({ word_count: 0, text: "raw", processed_text: " " }), added: false },
    { name: "no words but text is added", r: result({ word_count: 0, text: "ok" }), added: true },
    { name: "no words but a rewrite is added", r: result({ word_count: 0, text: "", processed_text: "Hi." }), added: true },
  ])("$name", ({ r, added }) => {
    const { store } = makeStore();
    store.getState().setLastResult(previous);
    store.getState().setStatus("transcribing");
    store.getState().setLastResult(r);
    const s = store.getState();
    expect(s.status).toBe("done");
    expect(s.transcriptHistory).toHaveLength(added ? 2 : 1);
    expect(s.lastResult!.text).toBe(added ? r.text : "before");
  });

  it("stamps the entry with the time received and its estimated cost", () => {
    const { store } = makeStore();
    store.getState().setLastResult(result({ llm_model: "gpt-4o-mini", total_tokens: 1000 }));
    const withCost = store.getState().lastResult!;
    expect(withCost.timestamp).toBe(NOW);
    expect(withCost.cost_usd).toBeCloseTo(0.000285, 12);
    store.getState().setLastResult(result({ llm_model: "claude-sonnet-5", total_tokens: 1000 }));
    expect("cost_usd" in store.getState().lastResult!).toBe(false);
  });

  const kinds: Array<{ kind: DiagnosticKind; clearedByWords: boolean }> = [
    { kind: "silence", clearedByWords: true },
    { kind: "no_words", clearedByWords: true },
    { kind: "capture_stalled", clearedByWords: true },
    { kind: "silent_capture", clearedByWords: true },
    { kind: "recording_too_long", clearedByWords: true },
    { kind: "gpu_reenabled", clearedByWords: true },
    { kind: "no_input_device", clearedByWords: false },
    { kind: "elevated_target", clearedByWords: false },
  ];
  it.each(kinds)("a diagnostic of kind $kind is cleared by words: $clearedByWords", ({ kind, clearedByWords }) => {
    const { store } = makeStore();
    store.getState().setDiagnostic({ kind });
    store.getState().setLastResult(result({ word_count: 0, text: "added without words" }));
    expect(store.getState().diagnostic).toEqual({ kind });
    store.getState().setLastResult(result({ word_count: 4 }));
    expect(store.getState().diagnostic).toEqual(clearedByWords ? null : { kind });
  });

  it("the 501st result pushes the oldest out, in memory and in storage", () => {
    const { store, storage } = makeStore();
    for (let i = 0; i < 501; i++) store.getState().setLastResult(result({ text: `n${i}` }));
    const history = store.getState().transcriptHistory;
    expect(history).toHaveLength(500);
    expect([history[0].text, history[499].text]).toEqual(["n500", "n1"]);
    expect(stored(storage).state.transcriptHistory).toHaveLength(500);
  });

  it("keeps a payload's text as the data it is", () => {
    const { store, storage } = makeStore();
    const payload = JSON.parse('{"text":"<img src=x onerror=alert(1)>","word_count":3,"processed_text":null,"__proto__":{"polluted":true}}');
    store.getState().setLastResult(payload);
    const reloaded = makeStore(storage).store;
    expect(reloaded.getState().lastResult!.text).toBe("<img src=x onerror=alert(1)>");
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });
});

describe("other actions", () => {
  it.each([
    { index: 0, lastResult: "second" },
    { index: 3, lastResult: "first" },
  ])("deleting entry $index leaves $lastResult as last result", ({ index, lastResult }) => {
    const { store } = makeStore();
    for (const text of ["fifth", "fourth", "third", "second", "first"]) store.getState().setLastResult(result({ text }));
    store.getState().deleteHistoryEntry(index);
    const s = store.getState();
    expect(s.transcriptHistory.map((e) => e.text)).toEqual(["first", "second", "third", "fourth", "fifth"].filter((_, i) => i !== index));
    expect(s.lastResult!.text).toBe(lastResult);
  });

  it("deleting the only entry leaves no last result; clearing empties both", () => {
    const { store } = makeStore();
    store.getState().setLastResult(result());
    store.getState().deleteHistoryEntry(0);
    expect(store.getState().lastResult).toBeNull();
    store.getState().setLastResult(result());
    store.getState().clearHistory();
    expect([store.getState().transcriptHistory, store.getState().lastResult]).toEqual([[], null]);
  });

  it("keeps the last 30 levels, oldest first, and reset zeroes them but keeps the history", () => {
    const { store } = makeStore();
    store.getState().setLastResult(result());
    for (let i = 1; i <= 35; i++) store.getState().setAudioLevel(i / 100);
    const s = store.getState();
    expect(s.audioLevel).toBe(0.35);
    expect(s.audioLevelHistory).toHaveLength(30);
    expect([s.audioLevelHistory[0], s.audioLevelHistory[29]]).toEqual([0.06, 0.35]);
    store.getState().setDuration(12);
    store.getState().setStatus("recording");
    store.getState().reset();
    expect(store.getState()).toMatchObject({ status: "idle", audioLevel: 0, duration: 0 });
    expect(store.getState().audioLevelHistory).toEqual(new Array(30).fill(0));
    expect(store.getState().transcriptHistory).toHaveLength(1);
  });

  it("errors: setError sets the status, showError does not, setStatus clears the message", () => {
    const { store, notices, shown } = makeStore();
    store.getState().setStatus("recording");
    notices.getState().showError("Couldn't save: no");
    expect(shown()).toMatchObject({ status: "recording", errorMessage: "Couldn't save: no" });
    store.getState().setError("Dictation failed: x");
    expect(shown()).toMatchObject({ status: "error", errorMessage: "Dictation failed: x" });
    notices.getState().clearError();
    expect(shown()).toMatchObject({ status: "error", errorMessage: null });
    store.getState().setError("again");
    store.getState().setStatus("recording");
    expect(shown().errorMessage).toBeNull();
  });
});

describe("the stored record", () => {
  it("is exactly {state: {transcriptHistory, lastResult}, version: 0}", () => {
    const { store, storage } = makeStore();
    store.getState().setLastResult(result({ text: "one" }));
    const text = storage.getItem(KEY)!;
    const last = store.getState().lastResult;
    expect(text).toBe(JSON.stringify({ state: { transcriptHistory: [last], lastResult: last }, version: 0 }));
  });

  it("is not rewritten, nor the history even serialised, by changes outside the history", () => {
    const storage = new MemoryStorage();
    const { store } = makeStore(storage);
    store.getState().setLastResult(result());
    const writes = storage.writes;
    const stringify = vi.spyOn(JSON, "stringify");
    for (let i = 0; i < 50; i++) store.getState().setAudioLevel(Math.random());
    store.getState().setStatus("recording");
    store.getState().setDuration(3);
    expect(storage.writes).toBe(writes);
    expect(stringify).not.toHaveBeenCalled();
    store.getState().setLastResult(result({ text: "two" }));
    expect(stored(storage).state.transcriptHistory.map((e: HistoryEntry) => e.text)).toEqual(["two", "hello world"]);
  });

  it("a restored history is serialised once to find it unchanged, then not again", () => {
    const storage = new MemoryStorage();
    storage.setItem(KEY, record([entry("kept", NOW - 1000)]));
    storage.writes = 0;
    const { store } = makeStore(storage);
    const stringify = vi.spyOn(JSON, "stringify");
    for (let i = 0; i < 10; i++) store.getState().setAudioLevel(i / 10);
    expect(stringify).toHaveBeenCalledTimes(1);
    expect(storage.writes).toBe(0);
  });

  it("restores the history and last result at creation without writing", () => {
    const storage = new MemoryStorage();
    const history = [entry("new", NOW - 1000), entry("old", NOW - 5000)];
    storage.setItem(KEY, record(history, history[0]));
    storage.writes = 0;
    const { store } = makeStore(storage);
    expect(store.getState().transcriptHistory.map((e) => e.text)).toEqual(["new", "old"]);
    expect(store.getState().lastResult!.text).toBe("new");
    expect(store.getState().status).toBe("idle");
    expect(storage.writes).toBe(0);
  });

  it("gives entries without a timestamp one a minute apart, newest first, and writes them back", () => {
    const storage = new MemoryStorage();
    storage.setItem(KEY, record([entry("a"), entry("b", 42), entry("c")]));
    const { store } = makeStore(storage);
    const expected = [NOW, 42, NOW - 2 * 60_000];
    expect(store.getState().transcriptHistory.map((e) => e.timestamp)).toEqual(expected);
    expect(stored(storage).state.transcriptHistory.map((e: HistoryEntry) => e.timestamp)).toEqual(expected);
  });

  it("cuts a stored list longer than 500 and writes it back", () => {
    const storage = new MemoryStorage();
    storage.setItem(KEY, record(Array.from({ length: 520 }, (_, i) => entry(`e${i}`, NOW - i))));
    const { store } = makeStore(storage);
    expect(store.getState().transcriptHistory).toHaveLength(500);
    expect(store.getState().transcriptHistory.at(-1)!.text).toBe("e499");
    expect(stored(storage).state.transcriptHistory).toHaveLength(500);
  });

  it.each([
    { name: "version 1", version: 1 },
    { name: "version '0' as text", version: "0" },
    { name: "null version", version: null },
    { name: "no version", version: NO_VERSION },
  ])("a record of $name is left untouched and logged", ({ version }) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const storage = new MemoryStorage();
    const history = [entry("from a newer build", 1)];
    const text =
      version === NO_VERSION
        ? JSON.stringify({ state: { transcriptHistory: history, lastResult: null } })
        : record(history, null, version);
    storage.setItem(KEY, text);
    const { store } = makeStore(storage);
    expect(store.getState().transcriptHistory).toEqual([]);
    store.getState().setLastResult(result());
    store.getState().clearHistory();
    store.getState().deleteHistoryEntry(0);
    expect(storage.getItem(KEY)).toBe(text);
    expect(warn).toHaveBeenCalledWith(expect.stringContaining("left untouched"));
  });

  it.each([
    { name: "unreadable JSON", text: "{oops" },
    { name: "a history that is not a list", text: record({ length: 1 } as unknown as unknown[]) },
    { name: "a record that is not an object", text: "[1,2]" },
  ])("$name starts empty and is replaced by the next write", ({ text }) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const storage = new MemoryStorage();
    storage.setItem(KEY, text);
    const { store } = makeStore(storage);
    expect(store.getState().transcriptHistory).toEqual([]);
    store.getState().setLastResult(result({ text: "fresh" }));
    expect(stored(storage).state.transcriptHistory.map((e: HistoryEntry) => e.text)).toEqual(["fresh"]);
  });

  it("a storage that throws loses the history but the store works on", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { store } = makeStore(throwingStorage());
    store.getState().setLastResult(result({ text: "kept in memory" }));
    expect(store.getState().lastResult!.text).toBe("kept in memory");
  });

  it("over the quota first removes the changelog's copies, and drops no entry while they make room", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const long = "x".repeat(1000);
    const storage = new MemoryStorage(10_000);
    const copies = { tw_changelog_cache_v1_desktop: "d".repeat(3000), tw_changelog_cache_v1_all: "a".repeat(3000) };
    for (const [key, value] of Object.entries(copies)) storage.setItem(key, value);
    storage.setItem("tindlewick-theme", "dark");
    const { store, shown } = makeStore(storage);
    // Five entries need about 7,500 characters: they fit only without the copies.
    for (let i = 0; i < 5; i++) store.getState().setLastResult(result({ text: `${i} ${long}` }));
    await settle();
    expect(store.getState().transcriptHistory).toHaveLength(5);
    expect(stored(storage).state.transcriptHistory).toHaveLength(5);
    expect(shown().errorMessage).toBeNull();
    for (const key of Object.keys(copies)) expect(storage.getItem(key)).toBeNull();
    expect(storage.getItem("tindlewick-theme")).toBe("dark");

    // With no copy left to remove, the oldest entries go.
    for (let i = 5; i < 9; i++) store.getState().setLastResult(result({ text: `${i} ${long}` }));
    await settle();
    expect(store.getState().transcriptHistory.length).toBeLessThan(9);
    expect(shown().errorMessage).toMatch(/^Your history no longer fits in storage/);
  });

  it("over the quota drops the oldest entries until the record fits, and says so once", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const long = "x".repeat(1000);
    // Each entry is about 1.25k characters and the last result is stored once
    // more: four entries fit in 7000, five do not.
    const storage = new MemoryStorage(7000);
    const { store, notices, shown } = makeStore(storage);
    for (let i = 0; i < 5; i++) store.getState().setLastResult(result({ text: `${i} ${long}` }));
    await settle();
    const kept = store.getState().transcriptHistory.length;
    expect(kept).toBe(4);
    const inStorage = stored(storage).state.transcriptHistory.map((e: HistoryEntry) => e.text);
    expect(inStorage).toEqual(store.getState().transcriptHistory.map((e) => e.text));
    expect(inStorage[0].startsWith("4 ")).toBe(true);
    expect(store.getState().lastResult!.text.startsWith("4 ")).toBe(true);
    expect(shown().errorMessage).toBe(
      `Your history no longer fits in storage, so the oldest ${5 - kept} entries were removed.`,
    );

    notices.getState().clearError();
    for (let i = 5; i < 9; i++) store.getState().setLastResult(result({ text: `${i} ${long}` }));
    await settle();
    expect(shown().errorMessage).toBeNull();
    expect(stored(storage).state.transcriptHistory[0].text.startsWith("8 ")).toBe(true);
    expect(store.getState().transcriptHistory.length).toBe(kept);
  });
});
