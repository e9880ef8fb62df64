import { describe, expect, it, vi } from "vitest";
import {
  clashesWithImeToggle,
  formatModifier,
  isAltCombo,
  joinHotkey,
  keyFromEvent,
  splitHotkey,
} from "../../../src/lib/hotkeys";
import { isLinux, isMac } from "../../../src/lib/platform";
import { installMockBridge } from "../support/mockBridge";

type Desktop = "mac" | "linux" | "windows";

/** The navigator and the shell's bridge as each desktop reports them. */
function onDesktop(desktop: Desktop, languages: string[] = ["en-US"]) {
  const platform = { mac: "MacIntel", linux: "Linux x86_64", windows: "Win32" }[desktop];
  vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
  vi.spyOn(navigator, "languages", "get").mockReturnValue(languages);
  vi.spyOn(navigator, "language", "get").mockReturnValue(languages[0] ?? "");
  installMockBridge({ platform: { mac: "macos", linux: "linux", windows: "windows" }[desktop] });
}

describe("isMac", () => {
  it.each([
    { platform: "MacIntel", ua: "", mac: true },
    { platform: "iPhone", ua: "", mac: true },
    { platform: "ipad", ua: "", mac: true },
    { platform: "Linux x86_64", ua: "Mozilla/5.0 (Macintosh)", mac: false },
    { platform: "", ua: "Mozilla/5.0 (Macintosh; Intel Mac OS X)", mac: true },
    { platform: "", ua: "Mozilla/5.0 (X11; Linux x86_64)", mac: false },
  ])("platform '$platform', user agent '$ua': $mac", ({ platform, ua, mac }) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(ua);
    expect(isMac()).toBe(mac);
  });

  it("isLinux follows the shell's platform", () => {
    installMockBridge({ platform: "linux" });
    expect(isLinux()).toBe(true);
    installMockBridge({ platform: "windows" });
    expect(isLinux()).toBe(false);
  });
});

describe("formatModifier", () => {
  it.each([
    { part: "CommandOrControl", mac: "⌘", linux: "Ctrl", windows: "Ctrl" },
    { part: "Super", mac: "⌘", linux: "Super", windows: "Win" },
    { part: " meta ", mac: "⌘", linux: "Super", windows: "Win" },
    { part: "Cmd", mac: "⌘", linux: "Super", windows: "Win" },
    { part: "command", mac: "⌘", linux: "Super", windows: "Win" },
    { part: "win", mac: "⌘", linux: "Super", windows: "Win" },
    { part: "Ctrl", mac: "⌃", linux: "Ctrl", windows: "Ctrl" },
    { part: "control", mac: "⌃", linux: "Ctrl", windows: "Ctrl" },
    { part: "ALT", mac: "⌥", linux: "Alt", windows: "Alt" },
    { part: "Option", mac: "⌥", linux: "Alt", windows: "Alt" },
    { part: "shift", mac: "⇧", linux: "Shift", windows: "Shift" },
    { part: "Space", mac: "Space", linux: "Space", windows: "Space" },
    { part: "constructor", mac: "constructor", linux: "constructor", windows: "constructor" },
  ])("$part", ({ part, ...labels }) => {
    for (const desktop of ["mac", "linux", "windows"] as const) {
      onDesktop(desktop);
      expect(formatModifier(part), desktop).toBe(labels[desktop]);
    }
  });
});

describe("keyFromEvent", () => {
  it.each([
    ["Space", "Space"],
    ["KeyA", "A"],
    ["KeyQ", "Q"],
    ["KeyZ", "Z"],
    ["Digit0", "0"],
    ["Digit7", "7"],
    ["F1", "F1"],
    ["F12", "F12"],
    ["F24", "F24"],
    ["Enter", "Enter"],
    ["Tab", "Tab"],
    ["Escape", "Escape"],
    ["Backspace", "Backspace"],
    ["Delete", "Delete"],
    ["Insert", "Insert"],
    ["Home", "Home"],
    ["End", "End"],
    ["PageUp", "PageUp"],
    ["PageDown", "PageDown"],
    ["ArrowUp", "Up"],
    ["ArrowDown", "Down"],
    ["ArrowLeft", "Left"],
    ["ArrowRight", "Right"],
    ["Minus", "-"],
    ["Equal", "="],
    ["BracketLeft", "["],
    ["BracketRight", "]"],
    ["Semicolon", ";"],
    ["Quote", "'"],
    ["Comma", ","],
    ["Period", "."],
    ["Slash", "/"],
    ["Backslash", "\\"],
    ["Backquote", "`"],
    ["NumpadAdd", undefined],
    ["Numpad7", undefined],
    ["ShiftLeft", undefined],
    ["ControlRight", undefined],
    ["MetaLeft", undefined],
    ["AltGraph", undefined],
    ["KeyAB", undefined],
    ["Fn", undefined],
    ["IntlBackslash", undefined],
    ["", undefined],
  ])("%s gives %s", (code, name) => {
    expect(keyFromEvent({ code })).toBe(name);
  });
});

describe("splitHotkey and joinHotkey", () => {
  it.each([
    { hotkey: "Ctrl+Shift+Space", parts: ["Ctrl", "Shift", "Space"] },
    { hotkey: " Ctrl + K ", parts: ["Ctrl", "K"] },
    { hotkey: "Ctrl++K", parts: ["Ctrl", "K"] },
    { hotkey: "", parts: [] },
    { hotkey: null, parts: [] },
    { hotkey: undefined, parts: [] },
  ])("$hotkey splits into $parts", ({ hotkey, parts }) => {
    expect(splitHotkey(hotkey)).toEqual(parts);
  });

  it.each([
    { mods: { super: true, shift: true, alt: true, ctrl: true }, key: "K", hotkey: "Ctrl+Alt+Shift+Super+K" },
    { mods: { shift: true, ctrl: true }, key: "Space", hotkey: "Ctrl+Shift+Space" },
    { mods: { super: true }, key: "F9", hotkey: "Super+F9" },
    { mods: {}, key: "F9", hotkey: "F9" },
  ])("$hotkey is joined in the fixed modifier order", ({ mods, key, hotkey }) => {
    expect(joinHotkey(mods, key)).toBe(hotkey);
  });
});

describe("isAltCombo", () => {
  it.each([
    { hotkey: "Alt+Shift+V", mac: false, other: true },
    { hotkey: "ctrl+ALT+space", mac: false, other: true },
    { hotkey: "Ctrl+Shift+Space", mac: false, other: false },
    { hotkey: "AltGr+K", mac: false, other: false },
    { hotkey: "", mac: false, other: false },
  ])("$hotkey", ({ hotkey, mac, other }) => {
    onDesktop("mac");
    expect(isAltCombo(hotkey)).toBe(mac);
    onDesktop("linux");
    expect(isAltCombo(hotkey)).toBe(other);
  });
});

describe("clashesWithImeToggle", () => {
  it.each([
    { hotkey: "Ctrl+Space", languages: ["ja-JP"], linux: true },
    { hotkey: "Ctrl+Alt+Space", languages: ["ja-JP"], linux: false },
    { hotkey: "Shift+Ctrl+Space", languages: ["ko"], linux: true },
    { hotkey: "ctrl+shift+space", languages: ["en-US", "zh-Hans-CN"], linux: true },
    { hotkey: "Ctrl+Shift+K", languages: ["zh-TW"], linux: false },
    { hotkey: "Space", languages: ["zh"], linux: false },
    { hotkey: "Super+Space", languages: ["zh"], linux: false },
    { hotkey: "Ctrl+Shift+Alt+Space", languages: ["zh"], linux: false },
    { hotkey: "Ctrl+Space", languages: ["en-US"], linux: false },
    { hotkey: "Ctrl+Space", languages: ["jv-ID", "kok-IN"], linux: false },
    { hotkey: "", languages: ["ja-JP"], linux: false },
  ])("$hotkey with $languages", ({ hotkey, languages, linux }) => {
    onDesktop("linux", languages);
    expect(clashesWithImeToggle(hotkey)).toBe(linux);
    onDesktop("mac", languages);
    expect(clashesWithImeToggle(hotkey)).toBe(false);
  });

  it("uses the single language when the list is empty", () => {
    onDesktop("linux", []);
    vi.spyOn(navigator, "language", "get").mockReturnValue("ko-KR");
    expect(clashesWithImeToggle("Ctrl+Space")).toBe(true);
  });
});
