import { cleanup, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useDictationStore } from "../../../src/lib/stores/dictationStore";
import type { HistoryEntry } from "../../../src/lib/types";
import { StatisticsView } from "../../../src/main/views/StatisticsView";
import { historyEntry } from "../../fixtures/mainWindow";

const at = (mo: number, d: number, h = 12) => new Date(2025, mo - 1, d, h).getTime();
const NOW = at(4, 5, 15);

const entry = (words: number, audio: number, timestamp: number | undefined, fields: Partial<HistoryEntry> = {}) =>
  historyEntry({ word_count: words, duration_ms: 500, audio_duration_s: audio, timestamp, ...fields }) as HistoryEntry;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  useDictationStore.setState({ transcriptHistory: [] });
});

function show(history: HistoryEntry[]) {
  useDictationStore.setState({ transcriptHistory: history });
  render(<StatisticsView />);
}

const group = (name: string) => screen.getByRole("group", { name });

describe("StatisticsView", () => {
  it("has an empty state", () => {
    show([]);
    expect(screen.getByText("No numbers to crunch yet")).toBeTruthy();
    expect(screen.getByText("Statistics appear after your first dictation.")).toBeTruthy();
  });

  it("shows the figures of a history", () => {
    show([
      entry(120, 60, at(4, 5), { model: "Small English", provider: "openai", duration_ms: 1250 }),
      entry(80, 30, at(4, 4), { duration_ms: 640 }),
      entry(5, 20, at(4, 3)), // a slow outlier: out of the speed and time averages
      entry(30, 15, undefined),
    ]);
    // typing 235 words at 40 wpm takes 5.875 min, speaking them took 125 s
    expect(screen.getByLabelText("Time saved").textContent).toBe("4m");
    expect(screen.getByText(/typing pace/).textContent).toBe(
      "the same 235 words at a 40 wpm typing pace · you speak at 131 wpm",
    );
    expect(screen.getByText("23% to 1k")).toBeTruthy();
    expect(screen.queryByText(/words club/)).toBeNull();
    expect(screen.getByText("day streak").previousSibling!.textContent).toBe("3");
    expect(screen.getByText("best day (words)").previousSibling!.textContent).toBe("120");

    expect(within(group("Dictations")).getByText("4")).toBeTruthy();
    expect(within(group("Total words")).getByText("235")).toBeTruthy();
    expect(within(group("Speaking time")).getByText("2m")).toBeTruthy();
    expect(within(group("Avg speed")).getByText("131 wpm")).toBeTruthy();
    expect(within(group("Avg speed")).queryByText("vs previous 7d")).toBeNull();

    const models = within(group("By Model")).getAllByRole("listitem").map((li) => li.textContent);
    expect(models).toEqual([
      "Base3 dictations · 115 words · avg 570ms75%",
      "Small English1 dictation · 120 words · avg 1.25s25%",
    ]);
    const providers = within(group("By Provider")).getAllByRole("listitem").map((li) => li.textContent);
    expect(providers).toEqual(["None (raw)3 dictations · 115 words75%", "OpenAI1 dictation · 120 words25%"]);

    const bars = within(group("Last 14 Days")).getAllByTestId("day-bar");
    expect(bars.map((b) => Number(b.dataset.height))).toEqual([3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 22, 34]);
    expect(bars[13].getAttribute("title")).toBe("Apr 5: 120");
    expect(within(group("Last 14 Days")).getByText("Today")).toBeTruthy();
    expect(within(group("Last 14 Days")).getByText("Yday")).toBeTruthy();
  });

  it.each([
    { words: 999, chip: null, next: "99% to 1k" },
    { words: 1000, chip: { text: "1k words club", title: "You've dictated over 1.0k words" }, next: "10% to 10k" },
    { words: 1_000_000, chip: { text: "1M words club", title: "You've dictated over 1000.0k words" }, next: null },
  ])("$words words: milestone chip and progress", ({ words, chip, next }) => {
    show([entry(words, 60, NOW)]);
    const shown = screen.queryByText(/words club/);
    expect(shown?.textContent ?? null).toBe(chip?.text ?? null);
    if (chip) expect(shown!.getAttribute("title")).toBe(chip.title);
    expect(screen.queryByText(/% to /)?.textContent ?? null).toBe(next);
  });

  it("hides the streak tile at 1 and draws 150 words at 42 px", () => {
    show([entry(150, 60, NOW)]);
    expect(screen.queryByText("day streak")).toBeNull();
    const bars = within(group("Last 14 Days")).getAllByTestId("day-bar");
    expect(bars[13].dataset.height).toBe("42");
  });

  it.each([
    { name: "up", now: 150, before: 100, text: "50%", title: "Last 7 days: 150 wpm · previous 7 days: 100 wpm" },
    { name: "down", now: 90, before: 120, text: "25%", title: "Last 7 days: 90 wpm · previous 7 days: 120 wpm" },
    { name: "flat", now: 101, before: 100, text: "flat", title: "Last 7 days: 101 wpm · previous 7 days: 100 wpm" },
  ])("the trend badge $name", ({ now, before, text, title }) => {
    show([entry(now, 60, at(4, 2)), entry(before, 60, at(3, 26))]);
    const badge = within(group("Avg speed")).getByText("vs previous 7d").parentElement!;
    expect(badge.getAttribute("title")).toBe(title);
    expect(badge.firstElementChild!.textContent).toBe(text);
  });

  it("the sparkline of an all-zero series is a faint line without area", () => {
    show([entry(10, 5, undefined)]);
    const line = within(group("Dictations")).getByTestId("sparkline");
    expect(line.querySelector("polygon")).toBeNull();
    expect(line.querySelector("polyline")!.getAttribute("stroke")).toBe("hsl(var(--foreground) / 0.15)");
  });
});
