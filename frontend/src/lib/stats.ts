// The figures of the history and statistics views, computed from the
// transcript history (newest first). Pure functions of the list and "now";
// days are local calendar days, so a 14-day window spans a daylight-saving
// change as 14 dates whatever their length in hours.
//
// Entries from storage may miss fields: a missing number counts as 0, a
// missing model as "Unknown", a missing provider as none, and an entry without
// a timestamp is left out of the days, the streak and the best day.

import type { HistoryEntry } from "./types";

/** A history entry as read back from storage: any field may be missing. */
export type StatsEntry = Partial<HistoryEntry>;

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const hasTimestamp = (e: StatsEntry): e is StatsEntry & { timestamp: number } =>
  typeof e.timestamp === "number" && Number.isFinite(e.timestamp);

/**
 * Seconds of speech: the voiced duration when above 0, else the audio
 * duration; never more than the audio duration when that is known. Entries
 * stored before the engine bounded it hold the model's padded 30-second
 * window as their voiced duration, whatever the recording's length.
 */
export function speechSeconds(entry: StatsEntry): number {
  const voiced = num(entry.voiced_duration_s);
  const audio = num(entry.audio_duration_s);
  if (!(voiced > 0)) return audio;
  return audio > 0 ? Math.min(voiced, audio) : voiced;
}

/** Words per minute of speech (unrounded); 0 without speech. */
export function wordsPerMinute(entry: StatsEntry): number {
  const seconds = speechSeconds(entry);
  return seconds > 0 ? num(entry.word_count) / (seconds / 60) : 0;
}

/** More than 15 s of audio at a speed above 0 and below 30 wpm: a pause-laden take, not speaking speed. */
export function isSlowOutlier(entry: StatsEntry): boolean {
  const wpm = wordsPerMinute(entry);
  return num(entry.audio_duration_s) > 15 && wpm > 0 && wpm < 30;
}

/** Whether the entry counts towards speed averages. */
export function countsForSpeed(entry: StatsEntry): boolean {
  return !isSlowOutlier(entry) && num(entry.word_count) >= 2 && speechSeconds(entry) > 0;
}

const PROVIDER_LABELS: Record<string, string> = {
  none: "None",
  tindlewick: "Tindlewick Cloud",
  openai: "OpenAI",
  anthropic: "Anthropic",
};

/** A provider id as shown to the user; unknown ids as they are. */
export function providerLabel(id: string): string {
  return Object.hasOwn(PROVIDER_LABELS, id) ? PROVIDER_LABELS[id] : id;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** The local calendar date as YYYY-MM-DD. */
export function localDateKey(date: Date): string {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

/** Local midnight `daysBack` calendar days before the day of `now`. */
function localDay(now: number, daysBack: number): Date {
  const today = new Date(now);
  return new Date(today.getFullYear(), today.getMonth(), today.getDate() - daysBack);
}

const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"] as const;

export interface DayRecord {
  /** YYYY-MM-DD, local */
  date: string;
  /** the locale's short month and day ("Mar 5") */
  label: string;
  /** "Today", "Yday" or the weekday */
  shortLabel: string;
  count: number;
  words: number;
  /** seconds of speech */
  audioSecs: number;
  /** rounded; 0 without audio */
  wpm: number;
}

export interface ModelRow {
  name: string;
  count: number;
  words: number;
  /** rounded mean transcription time of the usable entries; null when none */
  avgMs: number | null;
}

export interface ProviderRow {
  name: string;
  count: number;
  words: number;
}

export interface WpmTrend {
  current: number;
  previous: number;
  deltaPct: number;
  direction: "up" | "down" | "flat";
}

export interface Stats {
  totalTranscriptions: number;
  totalWords: number;
  totalAudioSeconds: number;
  avgWordsPerMinute: number;
  byModel: ModelRow[];
  byProvider: ProviderRow[];
  /** 14 days, oldest first, ending today */
  daily: DayRecord[];
  /** the busiest day's words, at least 200 */
  dailyMaxWords: number;
  wpmTrend: WpmTrend | null;
}

export const DAILY_DAYS = 14;
export const DAILY_MAX_FLOOR = 200;
/** Below this many seconds of audio in either week there is no trend. */
const TREND_MIN_SECONDS = 5;
/** The longest transcription time that counts towards a model's average. */
const MAX_COUNTED_TRANSCRIPTION_MS = 60_000;

interface DayTotals {
  count: number;
  words: number;
  audioSecs: number;
}

/** Per local day (YYYY-MM-DD) of the entries that have a timestamp. */
function dayTotals(history: readonly StatsEntry[]): Map<string, DayTotals> {
  const days = new Map<string, DayTotals>();
  for (const entry of history) {
    if (!hasTimestamp(entry)) continue;
    const key = localDateKey(new Date(entry.timestamp));
    const day = days.get(key) ?? { count: 0, words: 0, audioSecs: 0 };
    day.count += 1;
    day.words += num(entry.word_count);
    day.audioSecs += speechSeconds(entry);
    days.set(key, day);
  }
  return days;
}

const rate = (words: number, seconds: number) => (seconds > 0 ? Math.round(words / (seconds / 60)) : 0);

function byCountDescending<T extends { count: number }>(rows: Map<string, T>): T[] {
  // Stable: rows of equal count keep the order they were first seen in.
  return [...rows.values()].sort((a, b) => b.count - a.count);
}

/** The statistics record of the whole history at `now` (milliseconds). */
export function computeStats(history: readonly StatsEntry[], now: number = Date.now()): Stats {
  let totalWords = 0;
  let totalAudioSeconds = 0;
  let countedWords = 0;
  let countedSeconds = 0;
  const models = new Map<string, ModelRow & { msSum: number; msCount: number }>();
  const providers = new Map<string, ProviderRow>();

  for (const entry of history) {
    const words = num(entry.word_count);
    totalWords += words;
    totalAudioSeconds += num(entry.audio_duration_s);
    if (countsForSpeed(entry)) {
      countedWords += words;
      countedSeconds += speechSeconds(entry);
    }

    const modelName = entry.model || "Unknown";
    const model = models.get(modelName) ?? { name: modelName, count: 0, words: 0, avgMs: null, msSum: 0, msCount: 0 };
    model.count += 1;
    model.words += words;
    const ms = num(entry.duration_ms);
    if (!isSlowOutlier(entry) && ms > 0 && ms <= MAX_COUNTED_TRANSCRIPTION_MS) {
      model.msSum += ms;
      model.msCount += 1;
    }
    models.set(modelName, model);

    const providerName = !entry.provider || entry.provider === "none" ? "None (raw)" : providerLabel(entry.provider);
    const provider = providers.get(providerName) ?? { name: providerName, count: 0, words: 0 };
    provider.count += 1;
    provider.words += words;
    providers.set(providerName, provider);
  }

  const days = dayTotals(history);
  const daily: DayRecord[] = [];
  for (let back = DAILY_DAYS - 1; back >= 0; back--) {
    const date = localDay(now, back);
    const totals = days.get(localDateKey(date)) ?? { count: 0, words: 0, audioSecs: 0 };
    daily.push({
      date: localDateKey(date),
      label: date.toLocaleDateString(undefined, { month: "short", day: "numeric" }),
      shortLabel: back === 0 ? "Today" : back === 1 ? "Yday" : WEEKDAYS[date.getDay()],
      ...totals,
      wpm: rate(totals.words, totals.audioSecs),
    });
  }

  return {
    totalTranscriptions: history.length,
    totalWords,
    totalAudioSeconds,
    avgWordsPerMinute: rate(countedWords, countedSeconds),
    byModel: byCountDescending(models).map(({ name, count, words, msSum, msCount }) => ({
      name,
      count,
      words,
      avgMs: msCount > 0 ? Math.round(msSum / msCount) : null,
    })),
    byProvider: byCountDescending(providers),
    daily,
    dailyMaxWords: Math.max(DAILY_MAX_FLOOR, ...daily.map((d) => d.words)),
    wpmTrend: weekTrend(daily),
  };
}

function weekTrend(daily: readonly DayRecord[]): WpmTrend | null {
  const sum = (days: readonly DayRecord[]) =>
    days.reduce((acc, d) => ({ words: acc.words + d.words, secs: acc.secs + d.audioSecs }), { words: 0, secs: 0 });
  const thisWeek = sum(daily.slice(-7));
  const lastWeek = sum(daily.slice(-14, -7));
  if (thisWeek.secs < TREND_MIN_SECONDS || lastWeek.secs < TREND_MIN_SECONDS) return null;
  const current = rate(thisWeek.words, thisWeek.secs);
  const previous = rate(lastWeek.words, lastWeek.secs);
  const deltaPct = previous === 0 ? 0 : Math.round(((current - previous) / previous) * 100);
  const direction = Math.abs(deltaPct) < 2 ? "flat" : deltaPct > 0 ? "up" : "down";
  return { current, previous, deltaPct, direction };
}

const SEVEN_DAYS_MS = 7 * 24 * 60 * 60 * 1000;

/**
 * The speaking speed of the last 7 x 24 hours (entries without a timestamp
 * count), over the entries that count for speed; 0 when none does.
 */
export function sevenDayAverageWpm(history: readonly StatsEntry[], now: number = Date.now()): number {
  let words = 0;
  let seconds = 0;
  for (const entry of history) {
    if (hasTimestamp(entry) && now - entry.timestamp > SEVEN_DAYS_MS) continue;
    if (!countsForSpeed(entry)) continue;
    words += num(entry.word_count);
    seconds += speechSeconds(entry);
  }
  return seconds > 0 ? words / (seconds / 60) : 0;
}

/** What the typing-speed comparison assumes, in words per minute. */
export const TYPING_WPM = 40;

/** Minutes saved by speaking instead of typing at 40 wpm; never below 0. */
export function timeSavedMinutes(stats: Pick<Stats, "totalWords" | "totalAudioSeconds">): number {
  return Math.max(0, stats.totalWords / TYPING_WPM - stats.totalAudioSeconds / 60);
}

/** The most words of any local day over the whole history (entries with a timestamp); 0 when none. */
export function bestDayWords(history: readonly StatsEntry[]): number {
  let best = 0;
  for (const day of dayTotals(history).values()) best = Math.max(best, day.words);
  return best;
}

const MAX_STREAK_DAYS = 3650;

/**
 * Consecutive local days with at least one entry, counting back from today;
 * today without entries is skipped, so a streak that ended yesterday counts.
 */
export function dayStreak(history: readonly StatsEntry[], now: number = Date.now()): number {
  const days = dayTotals(history);
  let streak = 0;
  for (let back = 0; back < MAX_STREAK_DAYS; back++) {
    if (days.has(localDateKey(localDay(now, back)))) streak++;
    else if (back > 0) break;
  }
  return streak;
}

export const MILESTONES = [1_000, 10_000, 50_000, 100_000, 500_000, 1_000_000] as const;

export interface Milestones {
  /** the largest milestone not above the total; null below the first */
  current: number | null;
  /** the smallest milestone above the total; null past the last */
  next: number | null;
  /** floor(total / next x 100); null without a next milestone */
  percentToNext: number | null;
}

export function milestones(totalWords: number): Milestones {
  const reached = MILESTONES.filter((m) => m <= totalWords);
  const next = MILESTONES.find((m) => m > totalWords) ?? null;
  return {
    current: reached.length > 0 ? reached[reached.length - 1] : null,
    next,
    percentToNext: next === null ? null : Math.floor((totalWords / next) * 100),
  };
}

/** The sparkline's box: 100 x 24 units, stretched to the card. */
export const SPARKLINE_WIDTH = 100;
export const SPARKLINE_HEIGHT = 24;

/** The sparkline's points: x across the box (50 for a single value), y from 22.5 (0) up to 1.5 (the largest). */
export function sparklinePoints(values: readonly number[]): Array<{ x: number; y: number }> {
  const max = Math.max(1, ...values);
  const n = values.length;
  return values.map((v, i) => ({
    x: n === 1 ? SPARKLINE_WIDTH / 2 : (i / (n - 1)) * SPARKLINE_WIDTH,
    y: SPARKLINE_HEIGHT - 1.5 - (v / max) * 21,
  }));
}

export const BAR_AREA_HEIGHT = 56;
/** The height of an empty day's bar. */
export const EMPTY_BAR_HEIGHT = 3;

/** A day's bar in pixels: at least 4 for a day with words, 3 for an empty day. */
export function barHeight(words: number, dailyMaxWords: number): number {
  if (words <= 0) return EMPTY_BAR_HEIGHT;
  return Math.max(4, Math.round((words / dailyMaxWords) * BAR_AREA_HEIGHT));
}
