// The first-run hint and the no-shortcut banner.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useDictationStore } from "../../../src/lib/stores/dictationStore";
import { useModelsStore } from "../../../src/lib/stores/modelsStore";
import { useSettingsStore } from "../../../src/lib/stores/settingsStore";
import type { HistoryEntry } from "../../../src/lib/types";
import { FirstRunNudge, hoursSinceFirstLaunch } from "../../../src/main/hints/FirstRunNudge";
import { NoShortcutBanner } from "../../../src/main/hints/NoShortcutBanner";

const HOUR = 3_600_000;
const NOW = Date.UTC(2025, 4, 1, 12);
const onOpenFeedback = vi.fn();

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  onOpenFeedback.mockReset();
  useDictationStore.setState({ transcriptHistory: [] });
  useModelsStore.setState({ engineFailure: null });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const nudge = (hotkey = "Ctrl+Alt+K") => {
  useSettingsStore.setState({ hotkey });
  return render(<FirstRunNudge onOpenFeedback={onOpenFeedback} />);
};
const text = () => screen.getByRole("note").textContent?.replace(/\s+/g, " ").trim();

describe("the first-run nudge", () => {
  it("writes the first launch once and reads as fresh under 24 hours", () => {
    nudge();
    expect(localStorage.getItem("tw_first_launch_at")).toBe(String(NOW));
    expect(text()).toBe("Ready to dictate. Press Ctrl+Alt+K in any app and start speaking.");
  });

  it("turns to Stuck? once 24 hours have passed, rechecked every minute", async () => {
    localStorage.setItem("tw_first_launch_at", String(NOW - 24 * HOUR + 30_000));
    nudge("");
    expect(text()).toContain("Ready to dictate.");
    await act(async () => void (await vi.advanceTimersByTimeAsync(60_000)));
    expect(text()).toBe("Stuck? Press Ctrl + Shift + Space in any app to dictate — or tell us what's blocking you.");
    fireEvent.click(screen.getByRole("button", { name: "tell us what's blocking you" }));
    expect(onOpenFeedback).toHaveBeenCalled();
  });

  it("hides while the history has entries and comes back when it is cleared", () => {
    useDictationStore.setState({ transcriptHistory: [{ text: "x" } as HistoryEntry] });
    nudge();
    expect(screen.queryByRole("note")).toBeNull();
    act(() => useDictationStore.getState().clearHistory());
    expect(screen.getByRole("note")).toBeTruthy();
  });

  it("is away while the speech engine failed to load, and back once it loads", () => {
    useModelsStore.setState({ engineFailure: "Whisper error: Model file ggml-base.en.bin is damaged." });
    nudge();
    expect(screen.queryByRole("note")).toBeNull();
    act(() => useModelsStore.getState().enginePreloadEnded({ success: true }));
    expect(text()).toContain("Ready to dictate.");
  });

  it("stays hidden after its close button until the next launch", () => {
    const { unmount } = nudge();
    const close = screen.getByRole("button", { name: "Dismiss" });
    expect(close.getAttribute("title")).toBe("Hide until next launch");
    fireEvent.click(close);
    expect(screen.queryByRole("note")).toBeNull();
    expect(sessionStorage.getItem("tw_get_started_dismissed_session")).toBe("1");
    unmount();
    nudge();
    expect(screen.queryByRole("note")).toBeNull();
    sessionStorage.clear();
    cleanup();
    nudge();
    expect(screen.getByRole("note")).toBeTruthy();
  });

  it.each([
    { stored: null, hours: 0 },
    { stored: String(NOW - 30 * HOUR), hours: 30 },
    { stored: "not a number", hours: 0 },
    { stored: String(NOW + HOUR), hours: 0 },
  ])("first launch $stored is $hours hours ago", ({ stored, hours }) => {
    if (stored !== null) localStorage.setItem("tw_first_launch_at", stored);
    expect(hoursSinceFirstLaunch(NOW)).toBe(hours);
  });

  it("counts storage that fails as 0 hours", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(hoursSinceFirstLaunch(NOW)).toBe(0);
  });
});

describe("the no-shortcut banner", () => {
  it("names the combination in use and reopens the dialog", () => {
    const onChoose = vi.fn();
    render(<NoShortcutBanner failedHotkey="Ctrl+Shift+Space" onChoose={onChoose} />);
    expect(screen.getByRole("alert").textContent?.replace(/\s+/g, " ")).toContain(
      "No keyboard shortcut active. Tindlewick can't capture your voice until you pick a combo — Ctrl + Shift + Space is in use by another app.",
    );
    fireEvent.click(screen.getByRole("button", { name: "Choose shortcut" }));
    expect(onChoose).toHaveBeenCalled();
  });
});
