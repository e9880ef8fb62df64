import { describe, expect, it } from "vitest";
import { formatTimeAgo, formatTimeUntil } from "../../../src/shared/timeText";

const NOW_S = 1_700_000_000;
const NOW_MS = NOW_S * 1000;
const H = 3600;

describe("formatTimeAgo", () => {
  it.each([
    { ago: -30, text: "just now" },
    { ago: 0, text: "just now" },
    { ago: 44, text: "just now" },
    { ago: 45, text: "1 minute ago" },
    { ago: 89, text: "1 minute ago" },
    { ago: 90, text: "2 minutes ago" },
    { ago: 59 * 60, text: "59 minutes ago" },
    { ago: 59 * 60 + 30, text: "1 hour ago" },
    { ago: 90 * 60, text: "2 hours ago" },
    { ago: 47 * H, text: "47 hours ago" },
    { ago: 48 * H, text: "2 days ago" },
    { ago: 60 * H, text: "3 days ago" },
  ])("$ago s ago: $text", ({ ago, text }) => {
    expect(formatTimeAgo(NOW_S - ago, NOW_MS)).toBe(text);
  });

  it("rounds the seconds of a millisecond clock to the nearest", () => {
    expect(formatTimeAgo(NOW_S - 44, NOW_MS + 600)).toBe("1 minute ago");
    expect(formatTimeAgo(NOW_S - 44, NOW_MS + 400)).toBe("just now");
  });
});

describe("formatTimeUntil", () => {
  it.each([
    { ahead: -600, text: "any moment now" },
    { ahead: 60, text: "any moment now" },
    { ahead: 61, text: "in 1 minute" },
    { ahead: 150, text: "in 3 minutes" },
    { ahead: 59 * 60, text: "in 59 minutes" },
    { ahead: 60 * 60, text: "in about 1 hour" },
    { ahead: 3 * H, text: "in about 3 hours" },
    { ahead: 72 * H, text: "in about 72 hours" },
  ])("$ahead s ahead: $text", ({ ahead, text }) => {
    expect(formatTimeUntil(NOW_S + ahead, NOW_MS)).toBe(text);
  });
});
