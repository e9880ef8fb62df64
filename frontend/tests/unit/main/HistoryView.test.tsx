import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useDictationStore } from "../../../src/lib/stores/dictationStore";
import type { HistoryEntry } from "../../../src/lib/types";
import { HistoryView } from "../../../src/main/views/HistoryView";
import { historyEntry } from "../../fixtures/mainWindow";
import { installMockBridge, settle } from "../support/mockBridge";

const NOW = new Date(2025, 5, 20, 15, 0).getTime();

const entry = (text: string, fields: Partial<HistoryEntry> = {}) =>
  historyEntry({ text, timestamp: NOW - 5 * 60_000, ...fields });

const cards = () => within(screen.getByRole("list", { name: "Dictations" })).getAllByRole("listitem");
const cardOf = (text: string) => cards().find((c) => c.textContent?.includes(text))!;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout"] });
  vi.setSystemTime(NOW);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  useDictationStore.setState({ transcriptHistory: [], lastResult: null });
});

function show(history: HistoryEntry[]) {
  useDictationStore.setState({ transcriptHistory: history, lastResult: history[0] ?? null });
  return render(<HistoryView />);
}

describe("HistoryView", () => {
  it("shows the empty state without a search field or Clear all", () => {
    show([]);
    expect(screen.getByText("Nothing here yet")).toBeTruthy();
    expect(screen.getByText("Your dictations will collect here the moment you speak.")).toBeTruthy();
    expect(screen.queryByRole("searchbox")).toBeNull();
    expect(screen.queryByRole("button", { name: /Clear all/ })).toBeNull();
  });

  it("shows each card's text, original, figures and provider", () => {
    show([
      entry("so um send it", {
        processed_text: "Send it.",
        provider: "openai",
        post_processing_ms: 812,
        audio_duration_s: 4.25,
        word_count: 4,
        duration_ms: 310,
      }),
    ]);
    const card = cardOf("Send it.");
    expect(card.textContent).toContain("Original: so um send it");
    expect(within(card).getByText("4 words")).toBeTruthy();
    expect(within(card).getByText("4.3s")).toBeTruthy();
    expect(within(card).getByText("310ms").getAttribute("title")).toBe("Local transcription time");
    expect(within(card).getByText("+812ms").getAttribute("title")).toBe("Cloud LLM cleanup latency");
    expect(within(card).getByText("OpenAI")).toBeTruthy();
    expect(within(card).getByText("5m ago")).toBeTruthy();
  });

  it("renders transcripts as text, never as markup", () => {
    show([entry('<img src=x onerror="alert(1)"><b>bold</b>')]);
    const card = cards()[0];
    expect(card.querySelector("img")).toBeNull();
    expect(card.querySelector("b")).toBeNull();
    expect(card.textContent).toContain('<img src=x onerror="alert(1)"><b>bold</b>');
  });

  it.each([
    { name: "faster than the week", history: [entry("fast", { word_count: 30, audio_duration_s: 10 }), entry("slow", { word_count: 10, audio_duration_s: 10 })], text: "180 WPM", title: "180 WPM · your 7-day avg is 120", green: true },
    { name: "slower than the week", history: [entry("slow", { word_count: 10, audio_duration_s: 10 }), entry("fast", { word_count: 30, audio_duration_s: 10 })], text: "60 WPM", title: "60 WPM · your 7-day avg is 120", green: false },
    { name: "with no week average", history: [entry("old", { word_count: 10, audio_duration_s: 10, timestamp: NOW - 8 * 86_400_000 })], text: "60 WPM", title: "60 words per minute", green: false },
    { name: "of a stored entry whose speech holds the padded 30-second window", history: [entry("stored", { word_count: 6, audio_duration_s: 3, voiced_duration_s: 30, timestamp: NOW - 8 * 86_400_000 })], text: "120 WPM", title: "120 words per minute", green: false },
  ])("the speed chip $name", ({ history, text, title, green }) => {
    show(history);
    const chip = within(cards()[0]).getByText(text);
    expect(chip.getAttribute("title")).toBe(title);
    expect(chip.className.includes("text-success")).toBe(green);
  });

  it("shows no speed chip without speech or words", () => {
    show([entry("silent", { audio_duration_s: 0 }), entry("wordless", { word_count: 0 })]);
    for (const card of cards()) expect(within(card).queryByText(/WPM/)).toBeNull();
  });

  it("search filters by text and rewrite, and says when nothing matches", () => {
    show([entry("alpha one"), entry("beta", { processed_text: "Alpha two" }), entry("gamma")]);
    fireEvent.change(screen.getByRole("searchbox", { name: "Search dictations" }), { target: { value: "ALPHA" } });
    expect(cards().map((c) => c.querySelector("p")!.textContent)).toEqual(["alpha one", "Alpha two"]);
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "zeta" } });
    expect(screen.getByText('No results for "zeta"')).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Clear search" }));
    expect(cards()).toHaveLength(3);
  });

  it("the count badge follows the search", () => {
    show([entry("alpha one"), entry("beta", { processed_text: "Alpha two" }), entry("gamma")]);
    const badge = () => screen.getByLabelText(/^\d+( of \d+)? dictations$/);
    expect([badge().textContent, badge().getAttribute("aria-label")]).toEqual(["3", "3 dictations"]);
    fireEvent.change(screen.getByRole("searchbox", { name: "Search dictations" }), { target: { value: "alpha" } });
    expect([badge().textContent, badge().getAttribute("aria-label")]).toEqual(["2 of 3", "2 of 3 dictations"]);
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "zeta" } });
    expect(badge().textContent).toBe("0 of 3");
  });

  it("deleting while filtered removes that entry, not the one at its place in the whole list", () => {
    show([entry("first"), entry("second"), entry("third match"), entry("fourth match")]);
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "match" } });
    fireEvent.click(within(cardOf("fourth match")).getByRole("button", { name: "Delete entry" }));
    expect(useDictationStore.getState().transcriptHistory.map((e) => e.text)).toEqual(["first", "second", "third match"]);
    expect(cards().map((c) => c.querySelector("p")!.textContent)).toEqual(["third match"]);
  });

  it("Clear all asks first; cancel keeps the history, confirm clears it", () => {
    show([entry("one"), entry("two")]);
    fireEvent.click(screen.getByRole("button", { name: "Clear all" }));
    const dialog = screen.getByRole("dialog", { name: "Clear all history?" });
    expect(dialog.textContent).toContain("This deletes all 2 dictations");
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(useDictationStore.getState().transcriptHistory).toHaveLength(2);

    fireEvent.click(screen.getByRole("button", { name: "Clear all" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete all" }));
    expect(useDictationStore.getState()).toMatchObject({ transcriptHistory: [], lastResult: null });
  });

  it("copies the rewrite (else the text), says Copied for 2 s, and logs a failure", async () => {
    const bridge = installMockBridge();
    show([entry("raw words", { processed_text: "Polished words." }), entry("plain")]);
    fireEvent.click(within(cardOf("Polished words.")).getByRole("button", { name: "Copy" }));
    await act(() => settle());
    expect(bridge.callsOf("plugin:clipboard-manager|write_text").map((c) => c.args)).toEqual([{ text: "Polished words." }]);
    expect(within(cardOf("Polished words.")).getByRole("button", { name: "Copied" })).toBeTruthy();
    act(() => vi.advanceTimersByTime(1999));
    expect(within(cardOf("Polished words.")).queryByRole("button", { name: "Copied" })).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(within(cardOf("Polished words.")).getByRole("button", { name: "Copy" })).toBeTruthy();

    bridge.reject("plugin:clipboard-manager|write_text", "clipboard busy");
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fireEvent.click(within(cardOf("plain")).getByRole("button", { name: "Copy" }));
    await act(() => settle());
    expect(error).toHaveBeenCalledWith("Failed to copy:", "clipboard busy");
    expect(within(cardOf("plain")).getByRole("button", { name: "Copy" })).toBeTruthy();
  });
});
