// A history record damaged in web storage: each restored entry keeps what can
// be shown and loses what cannot (said once in the log), and every view that
// shows the history, the main window's first view among them, still renders.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDictationStore, useDictationStore } from "../../../src/lib/stores/dictationStore";
import { MAX_RESTORED_RESULT_CHARS } from "../../../src/lib/stores/historyStorage";
import { useModelsStore } from "../../../src/lib/stores/modelsStore";
import { useSettingsStore } from "../../../src/lib/stores/settingsStore";
import type { HistoryEntry } from "../../../src/lib/types";
import { HistoryView } from "../../../src/main/views/HistoryView";
import { RecordView } from "../../../src/main/views/RecordView";
import { StatisticsView } from "../../../src/main/views/StatisticsView";
import { historyEntry, SETTINGS_ANSWERS } from "../../fixtures/mainWindow";
import { catalogue } from "../../fixtures/models";
import { MemoryStorage } from "../support/memoryStorage";
import { installMockBridge, settle } from "../support/mockBridge";

const KEY = "tindlewick-history";
const NOW = new Date(2025, 5, 20, 15, 0).getTime();

const good = (text: string, minutesAgo: number) => historyEntry({ text, timestamp: NOW - minutesAgo * 60_000 });
const without = (entry: HistoryEntry, field: keyof HistoryEntry) => {
  const copy: Record<string, unknown> = { ...entry };
  delete copy[field];
  return copy;
};
const NEWEST = good("the newest dictation", 1);
const OLDER = good("an older dictation", 30);
// Ten megabytes of words: far more than any dictation gives.
const HUGE = "word ".repeat(2_000_000);
/** `entry` with a member named "__proto__", as JSON text can hold one (a literal would set the prototype). */
const withProtoMember = (entry: object, member: object) => ({
  ...entry,
  ...JSON.parse(`{"__proto__":${JSON.stringify(member)}}`),
});

function record(transcriptHistory: unknown[], lastResult: unknown) {
  return JSON.stringify({ state: { transcriptHistory, lastResult }, version: 0 });
}

/** The singleton store as the page would hold it after restoring `text`. */
function restore(text: string) {
  const storage = new MemoryStorage();
  storage.setItem(KEY, text);
  const restored = createDictationStore({ storage: () => storage, now: () => NOW }).getState();
  useDictationStore.setState({ transcriptHistory: restored.transcriptHistory, lastResult: restored.lastResult });
  return restored;
}

const cards = () => within(screen.getByRole("list", { name: "Dictations" })).getAllByRole("listitem");

let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  // The record view reads the models again when shown.
  const bridge = installMockBridge();
  for (const [cmd, value] of Object.entries(SETTINGS_ANSWERS)) bridge.respond(cmd, value);
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  useDictationStore.setState({ status: "idle", transcriptHistory: [], lastResult: null });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("a damaged last result", () => {
  // `shows`: the panel's text, or null when nothing of the result can be shown;
  // `figure`: a figure left out. A missing number is no damage (older
  // records lack some), so only `missing` is not logged.
  it.each<{ name: string; lastResult: unknown; shows: string | null; figure?: RegExp; missing?: true }>([
    {
      name: "audio seconds missing",
      lastResult: without(NEWEST, "audio_duration_s"),
      shows: NEWEST.text,
      figure: /s audio/,
      missing: true,
    },
    { name: "audio seconds as text", lastResult: { ...NEWEST, audio_duration_s: "2.0" }, shows: NEWEST.text, figure: /s audio/ },
    { name: "audio seconds null", lastResult: { ...NEWEST, audio_duration_s: null }, shows: NEWEST.text, figure: /s audio/ },
    { name: "the model as an object", lastResult: { ...NEWEST, model: { name: "Base" } }, shows: NEWEST.text },
    { name: "the provider as a list", lastResult: { ...NEWEST, provider: ["openai"] }, shows: NEWEST.text },
    { name: "the word count as an object", lastResult: { ...NEWEST, word_count: { n: 4 } }, shows: NEWEST.text, figure: /words/ },
    { name: "the rewrite as an object", lastResult: { ...NEWEST, processed_text: { text: "x" } }, shows: NEWEST.text },
    { name: "the text as an object", lastResult: { ...NEWEST, text: { html: "<b>hi</b>" } }, shows: null },
    { name: "no text at all", lastResult: without(NEWEST, "text"), shows: null },
    // Longer than any dictation: laying it out held the start for most of a minute.
    { name: "a text of ten megabytes", lastResult: { ...NEWEST, text: HUGE }, shows: null },
    { name: "a rewrite of ten megabytes", lastResult: { ...NEWEST, processed_text: HUGE }, shows: NEWEST.text },
  ])("$name: restores, and the record view shows what is left", ({ lastResult, shows, figure, missing }) => {
    expect(() => restore(record([NEWEST, OLDER], lastResult))).not.toThrow();
    useModelsStore.setState({ currentModel: "Base", models: catalogue({ active: "Base" }) });
    useSettingsStore.setState({ hotkey: "Ctrl+Shift+Space" });
    render(<RecordView onOpenSettings={() => {}} />);
    expect(screen.getByRole("button", { name: "Start recording" })).toBeTruthy();
    const panel = screen.queryByRole("region", { name: "Last result" });
    if (shows === null) {
      expect(panel).toBeNull();
    } else {
      expect(panel?.textContent).toContain(shows);
      if (figure) expect(panel?.textContent).not.toMatch(figure);
    }
    expect(warn).toHaveBeenCalledTimes(missing ? 0 : 1);
    if (!missing) expect(warn.mock.calls[0][0]).toMatch(/^\[DictationStore\] Stored history has damaged records/);
  });
});

describe("damaged history entries", () => {
  // `kept`: whether the entry survives (without its damaged field).
  it.each<{ name: string; entry: unknown; kept: boolean }>([
    { name: "the text as an object", entry: { ...OLDER, text: {} }, kept: false },
    { name: "the text as a number", entry: { ...OLDER, text: 12 }, kept: false },
    { name: "the rewrite as an object", entry: { ...OLDER, processed_text: { text: "x" } }, kept: true },
    { name: "the provider as an object", entry: { ...OLDER, provider: { id: "openai" } }, kept: true },
    { name: "the model as an object", entry: { ...OLDER, model: {} }, kept: true },
    { name: "durations as text", entry: { ...OLDER, duration_ms: "640", voiced_duration_s: "1", post_processing_ms: [] }, kept: true },
    { name: "audio seconds and words as text", entry: { ...OLDER, audio_duration_s: "2", word_count: "4" }, kept: true },
    { name: "null", entry: null, kept: false },
    { name: "a text instead of a record", entry: "hello", kept: false },
    {
      // Its fields must not come back through the copy's prototype.
      name: 'a "__proto__" member holding damaged fields',
      entry: withProtoMember(
        { ...OLDER, processed_text: { text: "x" }, word_count: "4" },
        { processed_text: { text: "x" }, word_count: "4", provider: ["openai"] },
      ),
      kept: true,
    },
  ])("$name: restores, and History and Statistics show the rest", ({ entry, kept }) => {
    const restored = restore(record([NEWEST, entry], NEWEST));
    expect(restored.transcriptHistory.map((e) => e.text)).toEqual(kept ? [NEWEST.text, OLDER.text] : [NEWEST.text]);
    // What a kept entry holds is checked, whichever way it is read.
    for (const e of restored.transcriptHistory)
      for (const field of ["processed_text", "provider", "model"] as const)
        expect(e[field] === undefined || e[field] === null || typeof e[field] === "string").toBe(true);

    const history = render(<HistoryView />);
    expect(cards()).toHaveLength(kept ? 2 : 1);
    expect(cards()[0].textContent).toContain(NEWEST.text);
    // A dropped figure is left out, not shown as 0.
    if (kept) for (const zero of ["0.0s", "0 words"]) expect(within(cards()[1]).queryByText(zero)).toBeNull();
    fireEvent.change(screen.getByRole("searchbox", { name: "Search dictations" }), { target: { value: "dictation" } });
    expect(cards()).toHaveLength(kept ? 2 : 1);
    history.unmount();

    render(<StatisticsView />);
    expect(screen.getByRole("heading", { name: "Statistics" })).toBeTruthy();
    expect(within(screen.getByRole("group", { name: "Dictations" })).getByText(kept ? "2" : "1")).toBeTruthy();
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it("says once what was dropped, however much is damaged, and keeps every good entry and field", () => {
    const damaged = [NEWEST, { ...OLDER, model: 5 }, null, { text: [] }, { ...OLDER, text: "third", provider: {}, mode: 1 }];
    const restored = restore(record(damaged, { ...NEWEST, audio_duration_s: "x" }));
    expect(restored.transcriptHistory.map((e) => e.text)).toEqual([NEWEST.text, OLDER.text, "third"]);
    expect(restored.transcriptHistory[0]).toEqual(NEWEST);
    expect(restored.transcriptHistory[1]).toEqual(without(OLDER, "model"));
    expect(restored.lastResult).toEqual(without(NEWEST, "audio_duration_s"));
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toBe(
      "[DictationStore] Stored history has damaged records: 2 entries and 4 fields that cannot be shown were " +
        "dropped; the rest is kept",
    );
  });

  it("keeps a last result of the longest text, and History keeps an entry of any length", () => {
    const longest = "a".repeat(MAX_RESTORED_RESULT_CHARS);
    let restored = restore(record([NEWEST], { ...NEWEST, text: longest, processed_text: longest }));
    expect(restored.lastResult?.text).toHaveLength(MAX_RESTORED_RESULT_CHARS);
    expect(restored.lastResult?.processed_text).toHaveLength(MAX_RESTORED_RESULT_CHARS);
    expect(warn).not.toHaveBeenCalled();

    const huge = { ...NEWEST, text: HUGE };
    restored = restore(record([huge, OLDER], huge));
    expect(restored.lastResult).toBeNull();
    expect(restored.transcriptHistory.map((e) => e.text.length)).toEqual([HUGE.length, OLDER.text.length]);
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it("an intact record restores as stored, without a word in the log", () => {
    const restored = restore(record([NEWEST, OLDER], NEWEST));
    expect(restored.transcriptHistory).toEqual([NEWEST, OLDER]);
    expect(restored.lastResult).toEqual(NEWEST);
    expect(warn).not.toHaveBeenCalled();
  });
});

describe("the main window over a damaged record", () => {
  it("starts with its frame and first view, and every view opens", async () => {
    vi.resetModules();
    localStorage.setItem("tindlewick-onboarding-complete", "true");
    const damagedLast = { ...NEWEST, text: {}, model: [] };
    localStorage.setItem(KEY, record([NEWEST, { ...OLDER, provider: { id: 1 } }, { text: {} }], damagedLast));
    const bridge = installMockBridge();
    for (const [cmd, value] of Object.entries(SETTINGS_ANSWERS)) bridge.respond(cmd, value);
    vi.stubGlobal("fetch", vi.fn().mockRejectedValue(new TypeError("offline")));
    // The page's modules as at a fresh start: the store restores from storage as its module loads.
    const { App } = await import("../../../src/main/App");
    render(<App />);
    await act(() => settle(20));
    expect(screen.getByRole("button", { name: "Start recording" })).toBeTruthy();
    const views = screen.getByRole("navigation", { name: "Views" });
    for (const [label, landmark] of [
      ["History", "History"],
      ["Statistics", "Statistics"],
      ["Settings", "Settings"],
      ["Record", null],
    ] as const) {
      fireEvent.click(within(views).getByRole("button", { name: label }));
      await act(() => settle(5));
      if (landmark) expect(await screen.findByRole("region", { name: landmark })).toBeTruthy();
    }
    expect(await screen.findByRole("button", { name: "Start recording" })).toBeTruthy();
  });
});
