// The changelog client: the maker's changelog with a 15-minute cache per type
// in local storage and a stale copy of any age when the site cannot be
// reached, the last-seen date, and version comparison.

import { siteOrigin } from "./bridge";
import { STORAGE_KEYS, changelogCacheKey, readStorage, writeStorage } from "./webStorage";

/** One changelog entry; What's New reads more fields than these. */
export interface ChangelogEntry {
  version: string | null;
  summary: string;
  [field: string]: unknown;
}

/** The changelog document as the site sends it. */
export interface ChangelogDocument {
  latest_date: string;
  entries: ChangelogEntry[];
  [field: string]: unknown;
}

interface CacheEntry {
  fetchedAt: number;
  data: ChangelogDocument;
}

/** How long a fetched changelog is served without asking the site again. */
export const CHANGELOG_CACHE_MS = 15 * 60 * 1000;

function readCache(key: string): CacheEntry | null {
  const text = readStorage(key);
  if (text === null) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed !== "object" || parsed === null) return null;
    const { fetchedAt, data } = parsed as Partial<CacheEntry>;
    if (typeof fetchedAt !== "number" || data === undefined) return null;
    return { fetchedAt, data };
  } catch {
    return null;
  }
}

/**
 * The changelog of `type` ("desktop" by default). An unforced call within 15
 * minutes of the last successful fetch is answered from the cache; otherwise
 * the site is asked, and when that fails in any way (network, status, JSON)
 * the cached copy is returned whatever its age. Rejects only without a usable
 * cache: "HTTP <status>" for a bad status, else the underlying error.
 */
export async function fetchChangelog(
  options: { type?: string; force?: boolean } = {},
): Promise<ChangelogDocument> {
  const type = options.type ?? "desktop";
  const key = changelogCacheKey(type);
  if (!options.force) {
    const cached = readCache(key);
    if (cached && Date.now() - cached.fetchedAt < CHANGELOG_CACHE_MS) return cached.data;
  }
  try {
    const response = await fetch(`${siteOrigin()}/api/changelog?type=${encodeURIComponent(type)}`);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    const data = (await response.json()) as ChangelogDocument;
    writeStorage(key, JSON.stringify({ fetchedAt: Date.now(), data }));
    return data;
  } catch (error) {
    const stale = readCache(key);
    if (stale) return stale.data;
    throw error;
  }
}

/** The stored last-seen changelog date, or null. */
export function getLastSeenDate(): string | null {
  return readStorage(STORAGE_KEYS.lastSeenChangelogDate);
}

/** Stores `date` as last seen unless an equal or later date is stored. */
export function markSeen(date: string): void {
  const stored = getLastSeenDate();
  if (stored !== null && stored >= date) return;
  writeStorage(STORAGE_KEYS.lastSeenChangelogDate, date);
}

/** Whether the changelog's latest date is after the last-seen one. */
export function hasUnseenUpdates(latest?: string | null): boolean {
  if (!latest) return false;
  const stored = getLastSeenDate();
  if (stored === null) return true;
  return latest > stored;
}

function versionParts(version: string): number[] {
  const text = version.startsWith("v") ? version.slice(1) : version;
  return text.split(".").map((part) => {
    const n = Number.parseInt(part, 10);
    return Number.isNaN(n) ? 0 : n;
  });
}

/**
 * Negative, zero or positive as `a` is lower, equal or higher than `b`. One
 * leading "v" is ignored, missing parts count 0 and a part is read as its
 * leading decimal number ("3-beta" reads as 3, a part without digits as 0).
 */
export function compareSemver(a: string, b: string): number {
  const pa = versionParts(a);
  const pb = versionParts(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const diff = (pa[i] ?? 0) - (pb[i] ?? 0);
    if (diff !== 0) return diff;
  }
  return 0;
}

function stripV(version: string): string {
  return version.startsWith("v") ? version.slice(1) : version;
}

/** The trimmed summary of `version` in the desktop changelog, or null (also on any failure). */
export async function getChangelogSummary(version: string): Promise<string | null> {
  try {
    const doc = await fetchChangelog({ type: "desktop" });
    const wanted = stripV(version);
    const entry = doc.entries.find((e) => e.version !== null && stripV(e.version) === wanted);
    const summary = typeof entry?.summary === "string" ? entry.summary.trim() : "";
    return summary === "" ? null : summary;
  } catch {
    return null;
  }
}

/**
 * The client once more as one frozen object: the main window imports this
 * module lazily at start-up to decide whether What's New has unseen entries.
 */
export const changelogClient = Object.freeze({
  compareSemver,
  fetchChangelog,
  getLastSeenDate,
  hasUnseenUpdates,
  markSeen,
});

