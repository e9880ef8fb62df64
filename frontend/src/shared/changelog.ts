// The changelog client: the maker's changelog with a 15-minute cache per type
// in local storage and a stale copy of any age when the site cannot be
// reached (or sends too much, or too slowly), the last-seen date, and version
// comparison.
//
// A reply is read into the entries the pages show, and only those are kept:
// a bounded number of entries (the first, newest, as delivered) with bounded
// fields, whatever else the document holds. The copy in local storage is that
// reading, cut to a small size: it shares the page's storage quota with the
// history, and the history writer removes it before giving up any history.

import { siteOrigin } from "./bridge";
import { STORAGE_KEYS, changelogCacheKey, readStorage, removeStorage, writeStorage } from "./webStorage";

/** One changelog entry as read: wrong or missing fields read as empty (null for version and summary). */
export interface ChangelogEntry {
  /** year-month-day, as the site writes it */
  date: string;
  version: string | null;
  summary: string | null;
  /** markdown text */
  body: string;
  type: string;
  types: string[];
}

/** The changelog as read from the site's document. */
export interface ChangelogDocument {
  latest_date: string | null;
  entries: ChangelogEntry[];
}

interface CacheEntry {
  fetchedAt: number;
  data: ChangelogDocument;
}

/** How long a fetched changelog is served without asking the site again. */
export const CHANGELOG_CACHE_MS = 15 * 60 * 1000;

/** The largest changelog reply read. Years of release notes fit many times over. */
export const CHANGELOG_MAX_BYTES = 512 * 1024;

/** How many entries of a reply are read: the first, newest ones as delivered. */
export const CHANGELOG_MAX_ENTRIES = 100;

/** The longest body read, in UTF-16 code units; a longer one is cut and ends in "…". */
export const CHANGELOG_BODY_MAX_CHARS = 10_000;

/** The longest summary read; a longer one is cut and ends in "…". */
export const CHANGELOG_SUMMARY_MAX_CHARS = 500;

/** The longest date, version, type and element of types read (and the most elements of types). */
const SHORT_FIELD_MAX_CHARS = 100;
const TYPES_MAX = 20;

/**
 * The largest copy kept in local storage, in UTF-16 code units (2 bytes each
 * once the page's storage holds one character outside Latin-1): the newest
 * entries that fit are kept. Both types' copies take at most 128 KiB of the
 * page's 5 MiB, which the history shares.
 */
export const CHANGELOG_COPY_MAX_CHARS = 32 * 1024;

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

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

/** The text cut to at most `max` code units, ending in "…" when cut (never inside a surrogate pair). */
function bounded(text: string, max: number): string {
  if (text.length <= max) return text;
  let end = max - 1;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end--;
  return `${text.slice(0, end)}…`;
}

const textField = (value: unknown, max: number): string => (typeof value === "string" ? bounded(value, max) : "");

function readEntry(raw: Record<string, unknown>): ChangelogEntry {
  const types: string[] = [];
  if (Array.isArray(raw.types))
    for (const t of raw.types) {
      if (types.length === TYPES_MAX) break;
      if (typeof t === "string") types.push(bounded(t, SHORT_FIELD_MAX_CHARS));
    }
  return {
    date: textField(raw.date, SHORT_FIELD_MAX_CHARS),
    version: textField(raw.version, SHORT_FIELD_MAX_CHARS) || null,
    summary: textField(raw.summary, CHANGELOG_SUMMARY_MAX_CHARS) || null,
    body: textField(raw.body, CHANGELOG_BODY_MAX_CHARS),
    type: textField(raw.type, SHORT_FIELD_MAX_CHARS),
    types,
  };
}

/**
 * The changelog a document holds: its first CHANGELOG_MAX_ENTRIES entries
 * that are objects, each read field by field, and its latest date. Members
 * nothing reads are never looked into, however deep. Null when the document
 * has no list of entries.
 */
export function readChangelogDocument(document: unknown): ChangelogDocument | null {
  if (!isObject(document) || !Array.isArray(document.entries)) return null;
  const entries: ChangelogEntry[] = [];
  for (const raw of document.entries) {
    if (entries.length === CHANGELOG_MAX_ENTRIES) break;
    if (isObject(raw)) entries.push(readEntry(raw));
  }
  return { latest_date: textField(document.latest_date, SHORT_FIELD_MAX_CHARS) || null, entries };
}

function readCache(key: string): CacheEntry | null {
  const text = readStorage(key);
  if (text === null) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    if (!isObject(parsed) || typeof parsed.fetchedAt !== "number") return null;
    const data = readChangelogDocument(parsed.data);
    return data === null ? null : { fetchedAt: parsed.fetchedAt, data };
  } catch {
    return null;
  }
}

/**
 * The stored copy's text: the newest entries whose copy stays within
 * CHANGELOG_COPY_MAX_CHARS, or null when not even the first one fits.
 */
function copyText(fetchedAt: number, data: ChangelogDocument): string | null {
  let text = `{"fetchedAt":${JSON.stringify(fetchedAt)},"data":{"latest_date":${JSON.stringify(data.latest_date)},"entries":[`;
  const end = "]}}";
  let kept = 0;
  for (const entry of data.entries) {
    const piece = (kept > 0 ? "," : "") + JSON.stringify(entry);
    if (text.length + piece.length + end.length > CHANGELOG_COPY_MAX_CHARS) break;
    text += piece;
    kept++;
  }
  return kept === 0 && data.entries.length > 0 ? null : text + end;
}

/**
 * Keeps the copy of a fetched changelog. One that cannot be kept (too large,
 * or refused by a full storage) takes the older copy with it, which would
 * only hold on to room the history may need.
 */
function keepCopy(key: string, fetchedAt: number, data: ChangelogDocument): void {
  const text = copyText(fetchedAt, data);
  if (text === null || !writeStorage(key, text)) removeStorage(key);
}

/**
 * The changelog of `type` ("desktop" by default). An unforced call within 15
 * minutes of the last successful fetch is answered from the cache; otherwise
 * the site is asked, and when that fails in any way (network, status, JSON,
 * a reply over 512 KiB or not complete within 15 seconds, a document without
 * entries) the cached copy is returned whatever its age. Rejects only without
 * a usable cache: "HTTP <status>" for a bad status, an error without a
 * message for a document without entries, else the underlying error.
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
  let data: ChangelogDocument | null;
  try {
    const url = `${siteOrigin()}/api/changelog?type=${encodeURIComponent(type)}`;
    data = readChangelogDocument(await fetchJsonWithinLimits(url));
    if (data === null) throw new Error();
  } catch (error) {
    const stale = readCache(key);
    if (stale) return stale.data;
    throw error;
  }
  keepCopy(key, Date.now(), data);
  return data;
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
    const summary = entry?.summary?.trim() ?? "";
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

