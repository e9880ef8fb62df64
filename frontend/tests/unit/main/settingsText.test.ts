import { describe, expect, it } from "vitest";
import { LANGUAGES } from "../../../src/lib/tables/languages";
import type { PasteOverride } from "../../../src/lib/types";
import {
  addPasteOverride,
  cleanSetupCode,
  languageLabel,
  languageText,
  checkInfoLine,
  matchLanguages,
  onlyMatch,
  overridesOverlap,
  platformText,
  removePasteOverride,
  setupCodeReady,
  spacedHotkey,
} from "../../../src/main/settings/settingsText";

describe("spacedHotkey", () => {
  it.each([
    ["Ctrl+Shift+Space", "Ctrl + Shift + Space"],
    ["Super+K", "Super + K"],
    ["F9", "F9"],
    ["", ""],
  ])("%j reads %j", (hotkey, shown) => {
    expect(spacedHotkey(hotkey)).toBe(shown);
  });
});

describe("platformText", () => {
  it.each([
    ["linux", "x86_64", "Linux x86_64"],
    ["linux", "aarch64", "Linux aarch64"],
    ["macos", "aarch64", "macOS aarch64"],
    ["windows", "x86_64", "Windows x86_64"],
    ["freebsd", "amd64", "freebsd amd64"],
  ])("%s %s is %s", (platform, arch, text) => {
    expect(platformText(platform, arch)).toBe(text);
  });
});

describe("setup codes", () => {
  it.each([
    ["ab-12 c", "AB12C"],
    ["abc123", "ABC123"],
    ["ABC1234567", "ABC123"],
    ["  x y z ", "XYZ"],
    ["äbc!@#12", "BC12"],
    ["ab\tc\nd", "ABCD"],
    ["", ""],
  ])("%j is kept as %j", (typed, kept) => {
    expect(cleanSetupCode(typed)).toBe(kept);
  });

  it.each([
    ["ABC", false],
    ["ABCD", true],
    ["ABC123", true],
    ["", false],
  ])("%j may be sent: %s", (code, ready) => {
    expect(setupCodeReady(code)).toBe(ready);
  });
});

describe("paste overrides", () => {
  const rows = (...pairs: [string, PasteOverride["method"]][]) => pairs.map(([exe, method]) => ({ exe, method }));

  it.each<{ name: string; list: PasteOverride[]; add: [string, PasteOverride["method"]]; result: PasteOverride[] | null }>([
    {
      name: "a new name goes at the end",
      list: rows(["code", "type"]),
      add: ["Slack", "paste"],
      result: rows(["code", "type"], ["slack", "paste"]),
    },
    {
      name: "the same name, trimmed and lower-cased, replaces its row at the end",
      list: rows(["slack", "type"], ["code", "type"]),
      add: ["  Slack ", "paste"],
      result: rows(["code", "type"], ["slack", "paste"]),
    },
    {
      name: "rows written in other cases reach the same application and go too",
      list: rows(["Slack", "type"], ["SLACK", "type"], ["code", "paste"]),
      add: ["slack", "paste"],
      result: rows(["code", "paste"], ["slack", "paste"]),
    },
    {
      name: "a row with an .exe or .app ending reaches the same application",
      list: rows(["slack.exe", "type"], ["code.app", "type"], ["kitty", "type"]),
      add: ["SLACK", "paste"],
      result: rows(["code.app", "type"], ["kitty", "type"], ["slack", "paste"]),
    },
    {
      name: "a new name with an ending replaces the plain one",
      list: rows(["code", "type"]),
      add: ["Code.exe", "paste"],
      result: rows(["code.exe", "paste"]),
    },
    {
      name: "a longer name with the same start is another application",
      list: rows(["slack-beta", "type"], ["slackware", "type"]),
      add: ["slack", "paste"],
      result: rows(["slack-beta", "type"], ["slackware", "type"], ["slack", "paste"]),
    },
    { name: "a blank name adds nothing", list: rows(["code", "type"]), add: ["   ", "type"], result: null },
  ])("$name", ({ list, add, result }) => {
    expect(addPasteOverride(list, ...add)).toEqual(result);
  });

  it("removes every row of the name and nothing else", () => {
    expect(removePasteOverride(rows(["slack", "type"], ["code", "paste"], ["slack", "paste"]), "slack")).toEqual(
      rows(["code", "paste"]),
    );
  });

  it.each([
    ["slack", "slack", true],
    [" Slack ", "slack", true],
    ["slack.exe", "slack", true],
    ["slack.exe", "slack.app", true],
    ["slack", "slack.exe.exe", false],
    ["slack", "slacker", false],
  ])("%j and %j reach the same application: %s", (a, b, same) => {
    expect(overridesOverlap(a, b)).toBe(same);
    expect(overridesOverlap(b, a)).toBe(same);
  });
});

describe("the language picker's filter", () => {
  const codes = (filter: string) => matchLanguages(filter).languages.map((l) => l.code);

  it("lists Auto-detect and every language with an empty filter", () => {
    expect(matchLanguages("   ")).toEqual({ auto: true, languages: [...LANGUAGES] });
  });

  it("lists Auto-detect for 'det' and every language whose label, native label or code holds it", () => {
    const result = matchLanguages("det");
    expect(result.auto).toBe(true);
    const expected = LANGUAGES.filter((l) =>
      [l.label, l.nativeLabel, l.code].some((field) => field.toLowerCase().includes("det")),
    ).map((l) => l.code);
    expect(codes("det")).toEqual(expected);
  });

  it.each([
    { filter: "auto", auto: true },
    { filter: "O-D", auto: true },
    { filter: "tect", auto: true },
    { filter: "ger", auto: false },
    { filter: "autodetect", auto: false },
  ])("$filter lists Auto-detect: $auto", ({ filter, auto }) => {
    expect(matchLanguages(filter).auto).toBe(auto);
  });

  it.each([
    { filter: "GER", includes: ["de"] },
    { filter: "deutsch", includes: ["de"] },
    { filter: "ja", includes: ["ja"] },
    { filter: "日本", includes: ["ja"] },
  ])("$filter finds $includes by label, native label or code", ({ filter, includes }) => {
    expect(codes(filter)).toEqual(expect.arrayContaining(includes));
  });

  it("finds nothing for a filter no language holds", () => {
    expect(matchLanguages("qqq")).toEqual({ auto: false, languages: [] });
  });

  it.each([
    ["auto", "Auto-detect"],
    ["de", "German"],
    ["xx", "xx"],
  ])("the closed picker shows %s as %s", (code, label) => {
    expect(languageLabel(code)).toBe(label);
  });

  it.each([
    ["en", /^Whisper will transcribe English\./],
    ["auto", /^Whisper will detect the language/],
    ["de", /^Whisper will transcribe in your chosen language\./],
  ])("the language text for %s", (code, text) => {
    expect(languageText(code)).toMatch(text);
  });
});

describe("onlyMatch", () => {
  it.each([
    { filter: "deuts", only: "de" },
    { filter: "  DEUTSCH ", only: "de" },
    { filter: "auto", only: "auto" },
    // Auto-detect and languages: several entries left.
    { filter: "de", only: null },
    { filter: "", only: null },
    { filter: "ge", only: null },
    { filter: "qqq", only: null },
  ])("$filter leaves $only", ({ filter, only }) => {
    expect(onlyMatch(matchLanguages(filter))).toBe(only);
  });
});

describe("checkInfoLine", () => {
  const now = Date.UTC(2025, 2, 20, 12, 0);
  const info = (last: number | null, beta = false) => ({
    last_check_at: last,
    interval_secs: 21600,
    beta,
    current_version: "0.6.17",
  });
  it.each([
    { last: now / 1000 - 660, status: "up-to-date", line: "Last checked 11 minutes ago · next automatic check in about 6 hours · stable channel" },
    { last: now / 1000 - 660, status: "error", line: "Last check failed 11 minutes ago · next automatic check in about 6 hours · stable channel" },
    { last: now / 1000 - 20, status: "error", line: "Last check failed just now · next automatic check in about 6 hours · stable channel" },
    { last: null, status: "error", line: "Not checked yet this session. · stable channel" },
  ] as const)("$status, checked at $last: $line", ({ last, status, line }) => {
    expect(checkInfoLine(info(last), status, now)).toBe(line);
  });

  it("names the beta channel", () => {
    expect(checkInfoLine(info(null, true), "idle", now)).toBe("Not checked yet this session. · beta channel");
  });
});
