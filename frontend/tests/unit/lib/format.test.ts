import { describe, expect, it } from "vitest";
import {
  formatBytes,
  formatCount,
  formatDuration,
  formatMilestone,
  formatMinutesSaved,
  formatMs,
  formatRelativeTime,
} from "../../../src/lib/format";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1, "1 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [1_572_864, "2 MB"],
    [1024 ** 2 - 1, "1024 KB"],
    [1024 ** 3, "1 GB"],
    [1_610_612_736, "2 GB"],
    [147_951_465, "141 MB"],
    [3 * 1024 ** 4, "3072 GB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("formatCount", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1.0k"],
    [12_345, "12.3k"],
    [1_000_000, "1000.0k"],
  ])("%d reads %s", (n, text) => {
    expect(formatCount(n)).toBe(text);
  });
});

describe("formatMilestone", () => {
  it.each([
    [1_000, "1k"],
    [10_000, "10k"],
    [50_000, "50k"],
    [100_000, "100k"],
    [500_000, "500k"],
    [1_000_000, "1M"],
  ])("%d reads %s", (n, text) => {
    expect(formatMilestone(n)).toBe(text);
  });
});

describe("durations round the total before splitting it", () => {
  it.each([
    [0, "0s"],
    [42.4, "42s"],
    [59.4, "59s"],
    [59.6, "1m"],
    [89, "1m"],
    [90, "2m"],
    [3570, "1h 0m"],
    [3599, "1h 0m"],
    [3600, "1h 0m"],
    [3929, "1h 5m"],
    [7170, "2h 0m"],
  ])("formatDuration(%d) is %s", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });

  it.each([
    [0, "0m"],
    [37.4, "37m"],
    [59.6, "1h 0m"],
    [60, "1h 0m"],
    [119.6, "2h 0m"],
    [125.2, "2h 5m"],
  ])("formatMinutesSaved(%d) is %s", (minutes, text) => {
    expect(formatMinutesSaved(minutes)).toBe(text);
  });
});

describe("formatMs", () => {
  it.each([
    [840, "840ms"],
    [999, "999ms"],
    [1000, "1.00s"],
    [1254, "1.25s"],
  ])("%d reads %s", (ms, text) => {
    expect(formatMs(ms)).toBe(text);
  });
});

describe("formatRelativeTime", () => {
  const now = new Date(2025, 5, 20, 15, 0, 0).getTime();
  const ago = (ms: number) => now - ms;
  const MIN = 60_000;

  it.each([
    ["59 s", ago(59_000), "just now"],
    ["a moment ahead", ago(-5_000), "just now"],
    ["1 min", ago(MIN), "1m ago"],
    ["59 min 59 s", ago(60 * MIN - 1000), "59m ago"],
    ["60 min", ago(60 * MIN), "1h ago"],
    ["23 h 59 min", ago(24 * 60 * MIN - MIN), "23h ago"],
    ["24 h", ago(24 * 60 * MIN), "1d ago"],
    ["6 d 23 h", ago((7 * 24 - 1) * 60 * MIN), "6d ago"],
    ["7 d", ago(7 * 24 * 60 * MIN), "6/13/25"],
  ])("%s ago reads %s", (_name, timestamp, text) => {
    expect(formatRelativeTime(timestamp, now)).toBe(text);
  });

  it.each([undefined, null, Number.NaN])("shows nothing for the timestamp %s", (timestamp) => {
    expect(formatRelativeTime(timestamp, now)).toBe("");
  });
});
