// The frame's pure rules: which screen shows, the keyboard map and
// navigate-view, the theme, the engine-preload payloads and the status bar's
// menus.
import { describe, expect, it, vi } from "vitest";
import { gateScreen, onboardingDoneInStorage, type GateInput } from "../../../src/main/frame/gate";
import { viewForNavigateEvent, viewForShortcut } from "../../../src/main/frame/navigation";
import {
  enginePreloadFailure,
  languageButtonLabel,
  modelMenu,
  recentLanguageEntries,
  usableProviders,
} from "../../../src/main/frame/statusBarModel";
import { applyTheme, currentTheme, storedTheme } from "../../../src/main/frame/theme";
import { pasteFocusLostText, pasteTargetGoneText } from "../../../src/main/frame/frameTexts";
import type { ModelInfo, ParakeetModelInfo } from "../../../src/lib/types";

describe("the screen gate", () => {
  const base: GateInput = { accountLoading: false, linked: true, onboardingComplete: true, engineLoading: false };
  it.each([
    { name: "account read running, nothing else known", input: { accountLoading: true, linked: false, onboardingComplete: false, engineLoading: true }, screen: "loading" },
    { name: "account read running while linked", input: { ...base, accountLoading: true }, screen: "loading" },
    { name: "not linked, onboarding pending, engine loading", input: { ...base, linked: false, onboardingComplete: false, engineLoading: true }, screen: "link" },
    { name: "linked, onboarding pending, engine loading", input: { ...base, onboardingComplete: false, engineLoading: true }, screen: "onboarding" },
    { name: "linked, onboarded, engine loading", input: { ...base, engineLoading: true }, screen: "engine-loading" },
    { name: "linked, onboarded, engine ready", input: base, screen: "main" },
  ])("$name: $screen", ({ input, screen }) => {
    expect(gateScreen(input)).toBe(screen);
  });

  it.each([
    { stored: {}, done: false },
    { stored: { "tindlewick-onboarding-complete": "true" }, done: true },
    { stored: { "tindlewick-onboarding-complete": "false" }, done: false },
    { stored: { "tindlewick-theme": "dark" }, done: true },
    { stored: { "tindlewick-theme": "" }, done: true },
    { stored: { "tindlewick-sidebar-expanded": "false" }, done: true },
    { stored: { tw_beta_updates: "1" }, done: false },
  ] as Array<{ stored: Record<string, string>; done: boolean }>)("onboarding done with $stored: $done", ({ stored, done }) => {
    expect(onboardingDoneInStorage((key) => stored[key] ?? null)).toBe(done);
  });
});

describe("the keyboard map", () => {
  const press = (key: string, mods: { ctrlKey?: boolean; metaKey?: boolean } = {}) => ({
    key,
    ctrlKey: mods.ctrlKey ?? false,
    metaKey: mods.metaKey ?? false,
  });
  it.each([
    { name: "Ctrl+1", event: press("1", { ctrlKey: true }), view: "record" },
    { name: "Ctrl+2", event: press("2", { ctrlKey: true }), view: "history" },
    { name: "Ctrl+3", event: press("3", { ctrlKey: true }), view: "dictionary" },
    { name: "Ctrl+4", event: press("4", { ctrlKey: true }), view: "stats" },
    { name: "Ctrl+5", event: press("5", { ctrlKey: true }), view: undefined },
    { name: "Ctrl+6", event: press("6", { ctrlKey: true }), view: "feedback" },
    { name: "Ctrl+7", event: press("7", { ctrlKey: true }), view: "settings" },
    { name: "Ctrl+8", event: press("8", { ctrlKey: true }), view: undefined },
    { name: "Super+1", event: press("1", { metaKey: true }), view: "record" },
    { name: "Ctrl+Shift+1 (key !)", event: press("!", { ctrlKey: true }), view: undefined },
    { name: "1 alone", event: press("1"), view: undefined },
  ])("$name selects $view", ({ event, view }) => {
    expect(viewForShortcut(event)).toBe(view);
  });

  it.each([
    ["record", "record"],
    ["history", "history"],
    ["stats", "stats"],
    ["dictionary", "dictionary"],
    ["feedback", "feedback"],
    ["settings", "settings"],
    ["modes", undefined],
    ["whats-new", undefined],
    ["Settings", undefined],
    [7, undefined],
    [null, undefined],
  ])("navigate-view %j selects %s", (payload, view) => {
    expect(viewForNavigateEvent(payload)).toBe(view);
  });
});

describe("the theme", () => {
  it.each([
    { stored: "light", theme: "light" },
    { stored: "dark", theme: "dark" },
    { stored: null, theme: "dark" },
    { stored: "LIGHT", theme: "dark" },
  ])("stored $stored gives $theme", ({ stored, theme }) => {
    expect(storedTheme(() => stored)).toBe(theme);
  });

  it("swaps the root class between dark and light", () => {
    const root = document.createElement("html");
    root.className = "dark";
    applyTheme("light", root);
    expect([...root.classList]).toEqual(["light"]);
    expect(currentTheme(root)).toBe("light");
    applyTheme("dark", root);
    expect([...root.classList]).toEqual(["dark"]);
    expect(currentTheme(root)).toBe("dark");
  });
});

describe("engine-preload-complete payloads", () => {
  it.each([
    { payload: { success: true }, error: undefined },
    { payload: { success: false, skipped: true, error: "x" }, error: undefined },
    { payload: { success: false, skipped: false, error: "x" }, error: "Engine load failed: x" },
    { payload: { success: false, error: "model file is corrupt" }, error: "Engine load failed: model file is corrupt" },
    { payload: { success: false }, error: undefined },
    { payload: { success: false, error: "" }, error: undefined },
    { payload: null, error: undefined },
  ])("$payload shows $error", ({ payload, error }) => {
    expect(enginePreloadFailure(payload)).toBe(error);
  });
});

describe("the status bar's menus", () => {
  it.each([
    { code: "auto", label: "Auto" },
    { code: "en", label: "English" },
    { code: "jw", label: "Javanese" },
    { code: "xx", label: "XX" },
    { code: "pt-br", label: "PT-BR" },
  ])("language $code reads $label", ({ code, label }) => {
    expect(languageButtonLabel(code)).toBe(label);
  });

  it("lists known recent languages once, without auto-detect or unknown codes", () => {
    expect(recentLanguageEntries(["de", "auto", "xx", "en", "de"]).map((l) => l.code)).toEqual(["de", "en"]);
    expect(recentLanguageEntries(["auto", "zz"])).toEqual([]);
  });

  it.each([
    { keys: { openai: false, anthropic: false }, ids: ["none", "tindlewick"], more: true },
    { keys: { openai: true, anthropic: false }, ids: ["none", "tindlewick", "openai"], more: true },
    { keys: { openai: false, anthropic: true }, ids: ["none", "tindlewick", "anthropic"], more: true },
    { keys: { openai: true, anthropic: true }, ids: ["none", "tindlewick", "openai", "anthropic"], more: false },
  ])("providers with keys $keys", ({ keys, ids, more }) => {
    const menu = usableProviders(keys);
    expect(menu.entries.map((p) => p.id)).toEqual(ids);
    expect(menu.more).toBe(more);
  });

  const whisper = (model_type: string, downloaded: boolean) => ({ model_type, downloaded }) as unknown as ModelInfo;
  const parakeet = (downloaded: boolean) => ({ model_id: "p", downloaded }) as unknown as ParakeetModelInfo;
  it.each([
    { models: [], parakeet: [], whisperShown: [], parakeetShown: 0, more: false },
    { models: [whisper("Base", true)], parakeet: [], whisperShown: ["Base"], parakeetShown: 0, more: false },
    { models: [whisper("Base", true), whisper("Small", false)], parakeet: [], whisperShown: ["Base"], parakeetShown: 0, more: true },
    { models: [whisper("Base", false)], parakeet: [parakeet(true)], whisperShown: [], parakeetShown: 1, more: true },
    { models: [whisper("Base", true)], parakeet: [parakeet(false)], whisperShown: ["Base"], parakeetShown: 0, more: true },
  ])("models menu %#", ({ models, parakeet: p, whisperShown, parakeetShown, more }) => {
    const menu = modelMenu(models, p);
    expect(menu.whisper.map((m) => m.model_type)).toEqual(whisperShown);
    expect(menu.parakeet).toHaveLength(parakeetShown);
    expect(menu.more).toBe(more);
  });
});

describe("paste instructions", () => {
  it.each([
    { platform: "Linux x86_64", keys: "Ctrl+V (Ctrl+Shift+V in terminals)" },
    { platform: "MacIntel", keys: "Cmd+V" },
  ])("on $platform say $keys", ({ platform, keys }) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
    expect(pasteTargetGoneText()).toBe(
      `The window you were dictating into closed — your text is on the clipboard, press ${keys} to paste it.`,
    );
    expect(pasteFocusLostText()).toBe(
      `Couldn't switch back to the app you were dictating into, so nothing was pasted — your text is on the clipboard, press ${keys} to paste it.`,
    );
  });
});
