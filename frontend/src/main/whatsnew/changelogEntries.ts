// What's New's reading of changelog entries: release ages, kinds, and which
// entries a filter, a since-version and a search leave. The entries' fields
// are read (defensively, and bounded) by the changelog client.

import { compareSemver, type ChangelogEntry } from "../../shared/changelog";

export type ChangelogFilter = "desktop" | "all";

/** An entry as the view reads it; wrong or missing fields read as empty. */
export type ReleaseEntry = ChangelogEntry;

const DAY_MS = 24 * 60 * 60 * 1000;

/** Midnight UTC of a "YYYY-MM-DD" date, in milliseconds; NaN when it is not one. */
export function utcMidnight(date: string): number {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!match) return Number.NaN;
  return Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
}

function ago(n: number, unit: string): string {
  return `${n} ${unit}${n === 1 ? "" : "s"} ago`;
}

/**
 * "Today", "Yesterday", "<d> days ago", then weeks (d / 7), months (d / 30)
 * and years (d / 365), each rounded down, by the whole days from the date's
 * midnight UTC to `now`. A text that is not a date is returned as it is.
 */
export function releaseAge(date: string, now: number = Date.now()): string {
  const midnight = utcMidnight(date);
  if (Number.isNaN(midnight)) return date;
  const days = Math.floor((now - midnight) / DAY_MS);
  if (days <= 0) return "Today";
  if (days === 1) return "Yesterday";
  if (days < 7) return `${days} days ago`;
  if (days < 30) return ago(Math.floor(days / 7), "week");
  if (days < 365) return ago(Math.floor(days / 30), "month");
  return ago(Math.floor(days / 365), "year");
}

/** The date written out ("March 4, 2025" in English), in the web view's locale, at midnight UTC. */
export function longDate(date: string, locale?: string): string {
  const midnight = utcMidnight(date);
  if (Number.isNaN(midnight)) return date;
  return new Date(midnight).toLocaleDateString(locale, {
    month: "long",
    day: "numeric",
    year: "numeric",
    timeZone: "UTC",
  });
}

export type ChangelogKind = "desktop+web" | "desktop" | "web" | "other";

export function changelogKind(type: string): ChangelogKind {
  const lower = type.toLowerCase();
  const desktop = lower.includes("desktop");
  const web = lower.includes("web");
  if (desktop && web) return "desktop+web";
  if (desktop) return "desktop";
  if (web) return "web";
  return "other";
}

export interface EntrySelection {
  filter: ChangelogFilter;
  /** only versions above this one, or null for every entry */
  sinceVersion: string | null;
  search: string;
}

/**
 * What a search looks in: the summary, body, version and type, lower-cased,
 * each on a line of its own (a search text is one line, so it never matches
 * across two fields). Made once per entry, not at each keystroke.
 */
export function searchText(entry: ReleaseEntry): string {
  return [entry.summary ?? "", entry.body, entry.version ?? "", entry.type].join("\n").toLowerCase();
}

/**
 * The entries shown, in the order given: by filter, then since-version, then
 * search (in the text `textOf` gives, searchText unless the caller keeps it).
 */
export function selectEntries<E extends ReleaseEntry>(
  entries: readonly E[],
  selection: EntrySelection,
  textOf: (entry: E) => string = searchText,
): E[] {
  let shown = [...entries];
  if (selection.filter === "desktop")
    shown = shown.filter((e) => e.types.some((t) => t.toLowerCase().includes("desktop")));
  const since = selection.sinceVersion;
  if (since !== null) shown = shown.filter((e) => e.version !== null && compareSemver(e.version, since) > 0);
  const query = selection.search.trim().toLowerCase();
  if (query !== "") shown = shown.filter((e) => textOf(e).includes(query));
  return shown;
}
