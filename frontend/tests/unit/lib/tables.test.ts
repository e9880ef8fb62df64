import { describe, expect, it } from "vitest";
import { AUTO_LANGUAGE, LANGUAGES, findLanguage, isAutoLanguage } from "../../../src/lib/tables/languages";
import { PROCESSING_MODES, allModes, findMode } from "../../../src/lib/tables/processingModes";
import { PROVIDERS, findProvider } from "../../../src/lib/tables/providers";

describe("languages", () => {
  it("are sorted by English label with unique codes, auto not among them", () => {
    const labels = LANGUAGES.map((l) => l.label);
    expect(labels).toEqual([...labels].sort((a, b) => a.localeCompare(b, "en")));
    const codes = LANGUAGES.map((l) => l.code);
    expect(new Set(codes).size).toBe(codes.length);
    expect(codes).not.toContain("auto");
  });

  it("write their own names in their own script except where the English name is the name", () => {
    const same = LANGUAGES.filter((l) => l.label === l.nativeLabel).map((l) => l.code);
    expect(same.sort()).toEqual(["af", "en", "ha", "mg", "oc", "tl"]);
  });

  it.each([
    { code: "auto", found: AUTO_LANGUAGE },
    { code: "jw", found: { code: "jw", label: "Javanese", nativeLabel: "Basa Jawa" } },
    { code: "yue", found: { code: "yue", label: "Cantonese", nativeLabel: "粵語" } },
    { code: "haw", found: { code: "haw", label: "Hawaiian", nativeLabel: "ʻŌlelo Hawaiʻi" } },
    { code: "nn", found: { code: "nn", label: "Norwegian Nynorsk", nativeLabel: "Nynorsk" } },
    { code: "ht", found: { code: "ht", label: "Haitian Creole", nativeLabel: "Kreyòl Ayisyen" } },
    { code: "EN", found: undefined },
    { code: "xx", found: undefined },
    { code: "", found: undefined },
    { code: null, found: undefined },
  ])("findLanguage($code)", ({ code, found }) => {
    expect(findLanguage(code)).toEqual(found);
  });

  it("only auto is automatic", () => {
    expect([isAutoLanguage("auto"), isAutoLanguage("Auto"), isAutoLanguage("en")]).toEqual([true, false, false]);
  });
});

describe("providers", () => {
  it.each([
    { id: "openai", name: "OpenAI", requiresApiKey: true, requiresAuth: false },
    { id: "anthropic", name: "Anthropic", requiresApiKey: true, requiresAuth: false },
    { id: "tindlewick", name: "Tindlewick Cloud", requiresApiKey: false, requiresAuth: true },
    { id: "none", name: "None", requiresApiKey: false, requiresAuth: false },
    { id: "gemini", name: "None", requiresApiKey: false, requiresAuth: false },
  ])("findProvider($id)", ({ id, ...expected }) => {
    expect(findProvider(id)).toMatchObject(expected);
  });

  it("keep their display order", () => {
    expect(PROVIDERS.map((p) => p.id)).toEqual(["none", "tindlewick", "openai", "anthropic"]);
  });
});

describe("modes", () => {
  const custom = [
    { id: "custom-haiku", name: "Haiku", system_prompt: "Rewrite as a haiku. ".repeat(10) },
    { id: "custom-emoji", name: "Emoji", system_prompt: "😀".repeat(100) },
  ];

  it("list the built-in modes, then the custom ones with the first 80 characters of their prompt", () => {
    const modes = allModes(custom);
    expect(modes.map((m) => m.id)).toEqual([...PROCESSING_MODES.map((m) => m.id), "custom-haiku", "custom-emoji"]);
    expect(modes.at(-2)!.description).toBe(custom[0].system_prompt.slice(0, 80));
    expect(modes.at(-1)!.description).toBe("😀".repeat(80));
  });

  it.each([
    { id: "ticket", name: "Ticket / Issue" },
    { id: "custom-haiku", name: "Haiku" },
    { id: "custom-gone", name: "None" },
    { id: "", name: "None" },
  ])("findMode($id) is $name", ({ id, name }) => {
    expect(findMode(id, custom).name).toBe(name);
  });
});
