// Hotkey strings as the user sees and captures them. A hotkey string is the
// modifiers in the order Ctrl, Alt, Shift, Super, then the key, joined by "+".

import { isLinux, isMac } from "./platform";

/** The "+"-separated parts, trimmed, empty ones dropped. */
export function splitHotkey(hotkey: string | null | undefined): string[] {
  if (!hotkey) return [];
  return hotkey
    .split("+")
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

/** The captured hotkey string of a key with the held modifiers. */
export function joinHotkey(
  modifiers: { ctrl?: boolean; alt?: boolean; shift?: boolean; super?: boolean },
  key: string,
): string {
  const parts: string[] = [];
  if (modifiers.ctrl) parts.push("Ctrl");
  if (modifiers.alt) parts.push("Alt");
  if (modifiers.shift) parts.push("Shift");
  if (modifiers.super) parts.push("Super");
  parts.push(key);
  return parts.join("+");
}

const MAC_LABELS: Record<string, string> = {
  super: "⌘",
  meta: "⌘",
  win: "⌘",
  cmd: "⌘",
  command: "⌘",
  commandorcontrol: "⌘",
  ctrl: "⌃",
  control: "⌃",
  alt: "⌥",
  option: "⌥",
  shift: "⇧",
};

const OTHER_LABELS: Record<string, string> = {
  commandorcontrol: "Ctrl",
  ctrl: "Ctrl",
  control: "Ctrl",
  alt: "Alt",
  option: "Alt",
  shift: "Shift",
};

const SUPER_PARTS = new Set(["super", "meta", "win", "cmd", "command"]);

/**
 * The label of one part of a hotkey string: Mac symbols on a Mac, "Super"
 * for the logo key on Linux ("Win" elsewhere); other parts unchanged.
 */
export function formatModifier(part: string): string {
  const key = part.trim().toLowerCase();
  if (isMac()) return Object.hasOwn(MAC_LABELS, key) ? MAC_LABELS[key] : part;
  if (SUPER_PARTS.has(key)) return isLinux() ? "Super" : "Win";
  return Object.hasOwn(OTHER_LABELS, key) ? OTHER_LABELS[key] : part;
}

const NAMED_CODES = new Set([
  "Enter",
  "Tab",
  "Escape",
  "Backspace",
  "Delete",
  "Insert",
  "Home",
  "End",
  "PageUp",
  "PageDown",
]);

const CODE_NAMES: Record<string, string> = {
  Space: "Space",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Backslash: "\\",
  Backquote: "`",
};

/**
 * The key name of a key press for hotkey capture, by its physical code, or
 * undefined when the key cannot be used (modifiers, the numeric keypad, ...).
 */
export function keyFromEvent(event: Pick<KeyboardEvent, "code">): string | undefined {
  const code = event.code;
  if (Object.hasOwn(CODE_NAMES, code)) return CODE_NAMES[code];
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  if (/^F[0-9]+$/.test(code)) return code;
  if (NAMED_CODES.has(code)) return code;
  return undefined;
}

/** Outside a Mac: whether the hotkey holds Alt (menus and input methods may take it). */
export function isAltCombo(hotkey: string): boolean {
  if (isMac()) return false;
  return splitHotkey(hotkey).some((part) => part.toLowerCase() === "alt");
}

function prefersCjkInput(): boolean {
  const nav = typeof navigator === "undefined" ? undefined : navigator;
  const languages = nav?.languages?.length ? nav.languages : nav?.language ? [nav.language] : [];
  return languages.some((lang) => /^(zh|ja|ko)(?![a-z])/i.test(lang));
}

/**
 * Outside a Mac, for a user whose preferred languages include Chinese,
 * Japanese or Korean: whether the hotkey is Ctrl+Space or Ctrl+Shift+Space,
 * which input methods use to switch.
 */
export function clashesWithImeToggle(hotkey: string): boolean {
  if (isMac() || hotkey === "") return false;
  if (!prefersCjkInput()) return false;
  const parts = splitHotkey(hotkey).map((p) => p.toLowerCase());
  if (!parts.includes("space")) return false;
  const others = parts.filter((p) => p !== "space");
  if (others.length === 1) return others[0] === "ctrl";
  return others.length === 2 && others.includes("ctrl") && others.includes("shift");
}

/** The hotkey as written for reading: every "+" as " + " ("Ctrl + Shift + Space"). */
export function spacedHotkey(hotkey: string): string {
  return hotkey.split("+").join(" + ");
}
