import { describe, expect, it } from "vitest";
import {
  changelogKind,
  longDate,
  releaseAge,
  selectEntries,
  type ReleaseEntry,
} from "../../../src/main/whatsnew/changelogEntries";

const DAY = 24 * 60 * 60 * 1000;
// 2025-03-20 at 15:30 UTC (16:30 in the pinned zone).
const NOW = Date.UTC(2025, 2, 20, 15, 30);

describe("releaseAge", () => {
  it.each([
    { date: "2025-03-20", age: "Today" },
    { date: "2025-03-21", age: "Today" },
    { date: "2025-03-19", age: "Yesterday" },
    { date: "2025-03-18", age: "2 days ago" },
    { date: "2025-03-14", age: "6 days ago" },
    { date: "2025-03-13", age: "1 week ago" },
    { date: "2025-03-12", age: "1 week ago" },
    { date: "2025-03-06", age: "2 weeks ago" },
    { date: "2025-02-19", age: "4 weeks ago" },
    { date: "2025-02-18", age: "1 month ago" },
    { date: "2025-02-03", age: "1 month ago" },
    { date: "2024-12-20", age: "3 months ago" },
    { date: "2024-03-21", age: "12 months ago" },
    { date: "2024-03-20", age: "1 year ago" },
    { date: "2024-02-14", age: "1 year ago" },
    { date: "2022-03-01", age: "3 years ago" },
  ])("$date is $age", ({ date, age }) => {
    expect(releaseAge(date, NOW)).toBe(age);
  });

  it.each([
    { days: 0, age: "Today" },
    { days: 8, age: "1 week ago" },
    { days: 45, age: "1 month ago" },
    { days: 400, age: "1 year ago" },
  ])("a date $days days back is $age", ({ days, age }) => {
    const date = new Date(Date.UTC(2025, 2, 20) - days * DAY).toISOString().slice(0, 10);
    expect(releaseAge(date, NOW)).toBe(age);
  });

  it("counts days from midnight UTC, whatever the local zone", () => {
    // 00:30 UTC on the 21st is still the 20th's evening in the Americas but
    // already the 21st here; only UTC days count.
    expect(releaseAge("2025-03-20", Date.UTC(2025, 2, 21, 0, 30))).toBe("Yesterday");
    expect(releaseAge("2025-03-20", Date.UTC(2025, 2, 20, 23, 59))).toBe("Today");
  });

  it.each(["", "yesterday", "2025-3-1", "2025-03-01T00:00:00Z"])("leaves %j as it is", (date) => {
    expect(releaseAge(date, NOW)).toBe(date);
  });
});

describe("longDate", () => {
  it.each([
    { date: "2025-03-04", locale: "en-US", text: "March 4, 2025" },
    { date: "2025-01-01", locale: "en-US", text: "January 1, 2025" },
    { date: "2025-03-04", locale: "de-DE", text: "4. März 2025" },
  ])("$date in $locale", ({ date, locale, text }) => {
    expect(longDate(date, locale)).toBe(text);
  });
});

describe("changelogKind", () => {
  it.each([
    ["Desktop", "desktop"],
    ["desktop app", "desktop"],
    ["Web", "web"],
    ["Desktop + Web", "desktop+web"],
    ["WEB & DESKTOP", "desktop+web"],
    ["Backend", "other"],
    ["", "other"],
  ])("%j is %s", (type, kind) => {
    expect(changelogKind(type)).toBe(kind);
  });
});

describe("selectEntries", () => {
  const entry = (version: string | null, fields: Partial<ReleaseEntry> = {}): ReleaseEntry => ({
    date: "2025-01-01",
    version,
    summary: null,
    body: "",
    type: "Desktop",
    types: ["desktop"],
    ...fields,
  });
  const entries = [
    entry("v0.6.18", { summary: "Faster start" }),
    entry("0.6.17", { body: "- fix for the pill" }),
    entry(null, { summary: "Web dashboard", type: "Web", types: ["web"] }),
    entry("0.6.16", { summary: "Older" }),
    entry(null, { summary: "Unversioned desktop note" }),
    entry("0.7.0-fix", { type: "Desktop + Web", types: ["WEB", "Desktop-App"] }),
  ];
  const versions = (list: ReleaseEntry[]) => list.map((e) => e.version ?? `(${e.summary})`);

  it.each([
    {
      name: "the desktop filter keeps entries with a type containing desktop in any case",
      selection: { filter: "desktop", sinceVersion: null, search: "" },
      shown: ["v0.6.18", "0.6.17", "0.6.16", "(Unversioned desktop note)", "0.7.0-fix"],
    },
    {
      name: "everything",
      selection: { filter: "all", sinceVersion: null, search: "" },
      shown: ["v0.6.18", "0.6.17", "(Web dashboard)", "0.6.16", "(Unversioned desktop note)", "0.7.0-fix"],
    },
    {
      name: "since 0.6.16: newer versions only, none without a version",
      selection: { filter: "all", sinceVersion: "0.6.16", search: "" },
      shown: ["v0.6.18", "0.6.17", "0.7.0-fix"],
    },
    {
      name: "a search matches the summary, body, version or type",
      selection: { filter: "all", sinceVersion: null, search: "  FIX " },
      shown: ["0.6.17", "0.7.0-fix"],
    },
    {
      name: "a search by type",
      selection: { filter: "all", sinceVersion: null, search: "web" },
      shown: ["(Web dashboard)", "0.7.0-fix"],
    },
    {
      name: "a search by version",
      selection: { filter: "desktop", sinceVersion: null, search: "0.6.1" },
      shown: ["v0.6.18", "0.6.17", "0.6.16"],
    },
    {
      name: "no match",
      selection: { filter: "desktop", sinceVersion: "0.6.17", search: "pill" },
      shown: [],
    },
  ] as const)("$name", ({ selection, shown }) => {
    expect(versions(selectEntries(entries, selection))).toEqual(shown);
  });
});
