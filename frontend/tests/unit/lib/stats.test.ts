// TZ is Europe/Berlin (vitest.config.ts): summer time starts on 30 March 2025
// and ends on 26 October 2025.
import { describe, expect, it } from "vitest";
import { formatMinutesSaved } from "../../../src/lib/format";
import {
  barHeight,
  bestDayWords,
  computeStats,
  dayStreak,
  milestones,
  providerLabel,
  sevenDayAverageWpm,
  sparklinePoints,
  speechSeconds,
  timeSavedMinutes,
  wordsPerMinute,
  type StatsEntry,
} from "../../../src/lib/stats";

/** Local time. */
const at = (y: number, mo: number, d: number, h = 12, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();
const NOW = at(2025, 4, 5, 12); // a Saturday

function entry(fields: Partial<StatsEntry> & { words: number; audio: number }): StatsEntry {
  const { words, audio, ...rest } = fields;
  return {
    text: "t",
    word_count: words,
    audio_duration_s: audio,
    duration_ms: 500,
    model: "Base (English)",
    provider: "none",
    timestamp: NOW,
    ...rest,
  };
}

describe("computeStats", () => {
  it("leaves a slow outlier out of the averages but counts it in totals, days and the model's count", () => {
    const history = [
      entry({ words: 60, audio: 30, duration_ms: 1000 }), // 120 wpm
      entry({ words: 5, audio: 20, duration_ms: 9000 }), // 15 wpm: a slow outlier
    ];
    const stats = computeStats(history, NOW);
    expect(stats).toMatchObject({ totalTranscriptions: 2, totalWords: 65, totalAudioSeconds: 50, avgWordsPerMinute: 120 });
    expect(stats.byModel).toEqual([{ name: "Base (English)", count: 2, words: 65, avgMs: 1000 }]);
    expect(stats.daily[13]).toMatchObject({ shortLabel: "Today", count: 2, words: 65, audioSecs: 50, wpm: 78 });
    expect(sevenDayAverageWpm(history, NOW)).toBe(120);
  });

  it.each([
    { name: "fewer than 2 words", extra: entry({ words: 1, audio: 1 }) },
    { name: "no speech", extra: entry({ words: 10, audio: 0 }) },
    { name: "a slow outlier", extra: entry({ words: 7, audio: 16 }) },
  ])("an entry with $name does not count for speed", ({ extra }) => {
    const base = entry({ words: 100, audio: 60 });
    expect(computeStats([base, extra], NOW).avgWordsPerMinute).toBe(100);
    expect(sevenDayAverageWpm([base, extra], NOW)).toBe(100);
  });

  it("speech seconds are the voiced seconds when above 0", () => {
    const history = [entry({ words: 30, audio: 30, voiced_duration_s: 15 }), entry({ words: 30, audio: 30, voiced_duration_s: 0 })];
    const stats = computeStats(history, NOW);
    expect(stats.avgWordsPerMinute).toBe(80); // 60 words over 45 s
    expect(stats.totalAudioSeconds).toBe(60);
    expect(stats.daily[13].audioSecs).toBe(45);
  });

  it.each([
    { name: "the voiced seconds within the audio", voiced: 15, audio: 30, speech: 15 },
    { name: "the audio seconds without voiced seconds", voiced: undefined, audio: 30, speech: 30 },
    { name: "the audio seconds for voiced seconds of 0", voiced: 0, audio: 30, speech: 30 },
    { name: "the audio seconds for the padded 30-second window of a 3 s recording", voiced: 30, audio: 3, speech: 3 },
    { name: "the voiced seconds when the audio is unknown", voiced: 4, audio: undefined, speech: 4 },
    { name: "nothing without either", voiced: undefined, audio: undefined, speech: 0 },
  ])("speech seconds are $name", ({ voiced, audio, speech }) => {
    expect(speechSeconds({ word_count: 6, voiced_duration_s: voiced, audio_duration_s: audio })).toBe(speech);
  });

  it("figures of stored entries whose voiced seconds hold the padded window follow the audio", () => {
    // 6 words in 3 s and 24 words in 12 s: 120 wpm, not the 12 wpm of 30 s each.
    const history = [entry({ words: 6, audio: 3, voiced_duration_s: 30 }), entry({ words: 24, audio: 12, voiced_duration_s: 30 })];
    const stats = computeStats(history, NOW);
    expect(stats.avgWordsPerMinute).toBe(120);
    expect(stats.daily[13]).toMatchObject({ audioSecs: 15, wpm: 120 });
    expect(sevenDayAverageWpm(history, NOW)).toBe(120);
    expect(wordsPerMinute(history[0])).toBe(120);
  });

  it("groups models and providers, most used first, with their labels", () => {
    const history = [
      entry({ words: 10, audio: 5, model: "Small", provider: "openai", duration_ms: 100 }),
      entry({ words: 20, audio: 5, model: undefined, provider: undefined, duration_ms: 0 }),
      entry({ words: 30, audio: 5, model: "Small", provider: "tindlewick", duration_ms: 300 }),
      entry({ words: 40, audio: 5, model: "Small", provider: "my-local-llm", duration_ms: 70_000 }),
      entry({ words: 50, audio: 5, model: "Tiny", provider: "none", duration_ms: 200 }),
      entry({ words: 60, audio: 5, model: "Tiny", provider: "openai", duration_ms: 401 }),
    ];
    const stats = computeStats(history, NOW);
    expect(stats.byModel).toEqual([
      { name: "Small", count: 3, words: 80, avgMs: 200 }, // 70 s is left out of the average
      { name: "Tiny", count: 2, words: 110, avgMs: 301 },
      { name: "Unknown", count: 1, words: 20, avgMs: null },
    ]);
    expect(stats.byProvider).toEqual([
      { name: "OpenAI", count: 2, words: 70 },
      { name: "None (raw)", count: 2, words: 70 },
      { name: "Tindlewick Cloud", count: 1, words: 30 },
      { name: "my-local-llm", count: 1, words: 40 },
    ]);
  });

  it("entries without a timestamp count in totals but on no day", () => {
    const history = [entry({ words: 10, audio: 5, timestamp: undefined }), entry({ words: 7, audio: 5 })];
    const stats = computeStats(history, NOW);
    expect(stats.totalWords).toBe(17);
    expect(stats.daily.reduce((sum, d) => sum + d.words, 0)).toBe(7);
    expect(bestDayWords(history)).toBe(7);
    expect(dayStreak([history[0]], NOW)).toBe(0);
  });

  it("an empty history gives zeros, 14 empty days and no trend", () => {
    const stats = computeStats([], NOW);
    expect(stats).toMatchObject({ totalTranscriptions: 0, totalWords: 0, avgWordsPerMinute: 0, dailyMaxWords: 200, wpmTrend: null });
    expect(stats.daily.map((d) => d.count)).toEqual(new Array(14).fill(0));
  });

  it("the chart's maximum is the busiest day, at least 200", () => {
    expect(computeStats([entry({ words: 150, audio: 60 })], NOW).dailyMaxWords).toBe(200);
    expect(computeStats([entry({ words: 150, audio: 60 }), entry({ words: 150, audio: 60 })], NOW).dailyMaxWords).toBe(300);
  });
});

describe("the 14-day window is 14 local calendar days, across daylight-saving changes too", () => {
  it.each([
    { name: "spring, just after midnight", now: at(2025, 4, 5, 0, 30), first: "2025-03-23", last: "2025-04-05" },
    { name: "spring, just before midnight", now: at(2025, 4, 5, 23, 30), first: "2025-03-23", last: "2025-04-05" },
    { name: "autumn, just after midnight", now: at(2025, 11, 1, 0, 30), first: "2025-10-19", last: "2025-11-01" },
    { name: "autumn, just before midnight", now: at(2025, 11, 1, 23, 30), first: "2025-10-19", last: "2025-11-01" },
  ])("$name", ({ now, first, last }) => {
    const dates = computeStats([], now).daily.map((d) => d.date);
    expect(dates).toHaveLength(14);
    expect(dates[0]).toBe(first);
    expect(dates[13]).toBe(last);
    for (let i = 1; i < 14; i++) {
      const step = (Date.parse(`${dates[i]}T00:00:00Z`) - Date.parse(`${dates[i - 1]}T00:00:00Z`)) / 86_400_000;
      expect(step, `${dates[i - 1]} to ${dates[i]}`).toBe(1);
    }
  });

  it("entries at both ends of the short day fall on that day, with its label", () => {
    const now = at(2025, 4, 5, 0, 30);
    const history = [
      entry({ words: 3, audio: 2, timestamp: at(2025, 3, 30, 0, 10) }),
      entry({ words: 4, audio: 2, timestamp: at(2025, 3, 30, 23, 50) }),
      entry({ words: 5, audio: 2, timestamp: at(2025, 3, 29, 23, 50) }),
      entry({ words: 6, audio: 2, timestamp: at(2025, 4, 4, 23, 59) }),
    ];
    const daily = computeStats(history, now).daily;
    const day = (date: string) => daily.find((d) => d.date === date);
    expect(day("2025-03-30")).toMatchObject({ label: "Mar 30", shortLabel: "Sun", count: 2, words: 7 });
    expect(day("2025-03-29")).toMatchObject({ shortLabel: "Sat", count: 1, words: 5 });
    expect(daily[12]).toMatchObject({ date: "2025-04-04", shortLabel: "Yday", words: 6 });
    expect(daily[13]).toMatchObject({ date: "2025-04-05", shortLabel: "Today", words: 0 });
  });
});

describe("week-on-week speed trend", () => {
  const lastWeek = (words: number, audio: number) => entry({ words, audio, timestamp: at(2025, 3, 26) });
  const thisWeek = (words: number, audio: number) => entry({ words, audio, timestamp: at(2025, 4, 2) });

  it.each([
    { name: "up", history: [thisWeek(150, 60), lastWeek(100, 60)], trend: { current: 150, previous: 100, deltaPct: 50, direction: "up" } },
    { name: "down", history: [thisWeek(90, 60), lastWeek(120, 60)], trend: { current: 90, previous: 120, deltaPct: -25, direction: "down" } },
    { name: "flat below 2 %", history: [thisWeek(101, 60), lastWeek(100, 60)], trend: { current: 101, previous: 100, deltaPct: 1, direction: "flat" } },
    { name: "up at 2 %", history: [thisWeek(102, 60), lastWeek(100, 60)], trend: { current: 102, previous: 100, deltaPct: 2, direction: "up" } },
    { name: "no trend when every entry is in the last 6 days", history: [thisWeek(100, 60), entry({ words: 50, audio: 30 })], trend: null },
    { name: "no trend when last week has under 5 s", history: [thisWeek(100, 60), lastWeek(10, 4.9)], trend: null },
    { name: "a week of exactly 5 s counts", history: [thisWeek(100, 60), lastWeek(10, 5)], trend: { current: 100, previous: 120, deltaPct: -17, direction: "down" } },
  ])("$name", ({ history, trend }) => {
    expect(computeStats(history, NOW).wpmTrend).toEqual(trend);
  });
});

describe("seven-day average", () => {
  it("skips entries older than 7 x 24 h and keeps those without a timestamp", () => {
    const history = [
      entry({ words: 100, audio: 60, timestamp: NOW - 7 * 86_400_000 }), // exactly 7 days: kept
      entry({ words: 300, audio: 60, timestamp: NOW - 7 * 86_400_000 - 1 }),
      entry({ words: 200, audio: 60, timestamp: undefined }),
    ];
    expect(sevenDayAverageWpm(history, NOW)).toBe(150);
    expect(sevenDayAverageWpm([], NOW)).toBe(0);
  });
});

describe("streak", () => {
  const onDays = (...back: number[]) => back.map((b) => entry({ words: 2, audio: 1, timestamp: at(2025, 4, 5 - b, 9) }));
  it.each([
    { name: "today and the 4 days before", history: onDays(0, 1, 2, 3, 4), streak: 5 },
    { name: "yesterday and the day before (today skipped)", history: onDays(1, 2), streak: 2 },
    { name: "today only", history: onDays(0), streak: 1 },
    { name: "a gap ends it", history: onDays(0, 1, 3, 4), streak: 2 },
    { name: "two days ago only", history: onDays(2), streak: 0 },
    { name: "nothing", history: [], streak: 0 },
  ])("$name: $streak", ({ history, streak }) => {
    expect(dayStreak(history, NOW)).toBe(streak);
  });

  it("counts across the spring change", () => {
    const now = at(2025, 4, 1, 0, 30);
    const history = [31, 30, 29].map((d) => entry({ words: 2, audio: 1, timestamp: at(2025, 3, d, 23, 30) }));
    expect(dayStreak([entry({ words: 2, audio: 1, timestamp: now }), ...history], now)).toBe(4);
  });
});

describe("best day", () => {
  it("is the busiest local day over the whole history, not only 14 days", () => {
    const history = [
      entry({ words: 100, audio: 1, timestamp: at(2024, 1, 3, 9) }),
      entry({ words: 150, audio: 1, timestamp: at(2024, 1, 3, 21) }),
      entry({ words: 200, audio: 1, timestamp: NOW }),
    ];
    expect(bestDayWords(history)).toBe(250);
  });
});

describe("milestones", () => {
  it.each([
    { total: 0, current: null, next: 1_000, percentToNext: 0 },
    { total: 999, current: null, next: 1_000, percentToNext: 99 },
    { total: 1_000, current: 1_000, next: 10_000, percentToNext: 10 },
    { total: 49_999, current: 10_000, next: 50_000, percentToNext: 99 },
    { total: 999_999, current: 500_000, next: 1_000_000, percentToNext: 99 },
    { total: 1_000_000, current: 1_000_000, next: null, percentToNext: null },
  ])("$total words", ({ total, ...expected }) => {
    expect(milestones(total)).toEqual(expected);
  });
});

describe("time saved", () => {
  it("is the typing time at 40 wpm less the speaking time, never below 0", () => {
    expect(timeSavedMinutes({ totalWords: 4800, totalAudioSeconds: 24 })).toBeCloseTo(119.6);
    expect(formatMinutesSaved(timeSavedMinutes({ totalWords: 4800, totalAudioSeconds: 24 }))).toBe("2h 0m");
    expect(timeSavedMinutes({ totalWords: 10, totalAudioSeconds: 600 })).toBe(0);
  });
});

describe("chart geometry", () => {
  it.each([
    { words: 150, max: 200, height: 42 },
    { words: 300, max: 300, height: 56 },
    { words: 1, max: 200, height: 4 },
    { words: 0, max: 200, height: 3 },
  ])("a bar of $words words under a maximum of $max is $height px", ({ words, max, height }) => {
    expect(barHeight(words, max)).toBe(height);
  });

  it.each([
    { values: [0, 5, 10], points: [{ x: 0, y: 22.5 }, { x: 50, y: 12 }, { x: 100, y: 1.5 }] },
    { values: [7], points: [{ x: 50, y: 1.5 }] },
    { values: [0, 0], points: [{ x: 0, y: 22.5 }, { x: 100, y: 22.5 }] },
    { values: [0.5, 0], points: [{ x: 0, y: 12 }, { x: 100, y: 22.5 }] },
  ])("sparkline of $values", ({ values, points }) => {
    expect(sparklinePoints(values)).toEqual(points);
  });
});

describe("providerLabel", () => {
  it.each([
    ["none", "None"],
    ["tindlewick", "Tindlewick Cloud"],
    ["openai", "OpenAI"],
    ["anthropic", "Anthropic"],
    ["ollama", "ollama"],
    ["constructor", "constructor"],
  ])("%s reads %s", (id, label) => {
    expect(providerLabel(id)).toBe(label);
  });
});
