// The changelog client: the maker's changelog with a 15-minute cache per type
// in local storage and a stale copy of any age when the site cannot be
// reached (or sends too much, or too slowly), the last-seen date, and version
// comparison.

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

/**
 * The largest changelog reply read. Years of release notes fit many times
 * over; the copy kept in local storage (one per type) shares the page's
 * storage quota with the history, which must not be pushed out.
 */
export const CHANGELOG_MAX_BYTES = 512 * 1024;

/** How long one changelog request may take, its headers and whole body together. */
export const CHANGELOG_DEADLINE_MS = 15_000;

const TOO_LARGE = `The changelog is larger than ${CHANGELOG_MAX_BYTES / 1024} KiB`;
const TOO_SLOW = `The changelog did not arrive within ${CHANGELOG_DEADLINE_MS / 1000} seconds`;

/**
 * The reply's body as text, read chunk by chunk and given up (the rest
 * cancelled) as soon as it passes the cap, so that a site that never stops
 * sending costs neither this page nor the network process more than the cap.
 */
async function readCappedText(response: Response, signal: AbortSignal): Promise<string> {
  const declared = Number(response.headers.get("content-length"));
  if (declared > CHANGELOG_MAX_BYTES) throw new Error(TOO_LARGE);
  if (!response.body) return "";
  const reader = response.body.getReader();
  // An abort errors a fetched body by itself; cancelling the reader as well
  // ends a pending read whatever the body's source.
  const stop = () => reader.cancel().catch(() => {});
  signal.addEventListener("abort", stop, { once: true });
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    signal.throwIfAborted();
    if (done) break;
    size += value.byteLength;
    if (size > CHANGELOG_MAX_BYTES) {
      void stop();
      throw new Error(TOO_LARGE);
    }
    chunks.push(value);
  }
  signal.removeEventListener("abort", stop);
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.byteLength;
  }
  return new TextDecoder().decode(bytes);
}

/**
 * GET `url` and parse the reply as JSON, within the size cap and the
 * deadline. Fails with "HTTP <status>" for a status that is not 2xx, with
 * TOO_LARGE or TOO_SLOW past the cap or the deadline, else with the fetch
 * or JSON error. The request is aborted whichever way it ends, so nothing
 * of an unread body stays in flight.
 */
async function fetchJsonWithinLimits(url: string): Promise<unknown> {
  const controller = new AbortController();
  let timedOut = false;
  const deadline = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, CHANGELOG_DEADLINE_MS);
  try {
    const response = await fetch(url, { signal: controller.signal });
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return JSON.parse(await readCappedText(response, controller.signal));
  } catch (error) {
    if (timedOut) throw new Error(TOO_SLOW);
    throw error;
  } finally {
    clearTimeout(deadline);
    controller.abort();
  }
}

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
 * the site is asked, and when that fails in any way (network, status, JSON,
 * a reply over 512 KiB or not complete within 15 seconds) the cached copy is
 * returned whatever its age. Rejects only without a usable cache: "HTTP
 * <status>" for a bad status, else the underlying error.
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
    const url = `${siteOrigin()}/api/changelog?type=${encodeURIComponent(type)}`;
    const data = (await fetchJsonWithinLimits(url)) as ChangelogDocument;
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

