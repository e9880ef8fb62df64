// Recording a hotkey from key presses: the one rule for every place that
// captures (the modes view's hotkey editor, the Settings hotkey card,
// onboarding's hotkey step, the hotkey-conflict dialog), with the differences
// between those places as options. `captureKey` is pure: a key press and the
// place's rules in, what the press means out. `useHotkeyCapture` attaches it
// to the window while a capture runs.

import { useEffect, useRef } from "react";
import { joinHotkey, keyFromEvent } from "./hotkeys";
import { isMac } from "./platform";

/** The parts of a keyboard event the capture reads. */
export interface CaptureKeyEvent {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
  getModifierState?(key: string): boolean;
}

/** What a key press means to a capture. Every outcome but "pass" consumes the press. */
export type CaptureOutcome =
  /** not the capture's: default action and other handlers go ahead (Tab in the dialog) */
  | { kind: "pass" }
  /** end the capture without saving (Escape in the hotkey editor) */
  | { kind: "cancel" }
  /** save the combination (Enter alone in the dialog) */
  | { kind: "save" }
  /** close without choosing (Escape alone in the dialog) */
  | { kind: "skip" }
  /** a modifier pressed alone: wait for the key */
  | { kind: "wait" }
  /** a key that cannot be part of a hotkey: nothing changes */
  | { kind: "ignored" }
  /** no modifier held */
  | { kind: "error"; message: string }
  | { kind: "captured"; hotkey: string };

export interface CaptureRules {
  /** Escape: cancels, is captured like any key, or (alone) skips */
  escape: "cancel" | "key" | "skip";
  /** Enter without a modifier saves instead of being captured */
  enterAloneSaves: boolean;
  /** Tab (with or without modifiers) is left to the page, for focus moves */
  tabPasses: boolean;
  /** AltGraph held counts as Ctrl and Alt: always, off a Mac only, or never */
  altGraph: "always" | "off-mac" | "never";
  /** the text when no modifier is held */
  missingModifier: () => string;
}

const EDITOR_MISSING_MODIFIER = "At least one modifier (Ctrl/Alt/Shift) is required";
const CARD_MISSING_MODIFIER_MAC = "At least one modifier (⌃/⌥/⇧/⌘) is required";
const CARD_MISSING_MODIFIER = "At least one modifier (Ctrl/Alt/Shift/Super) is required";
const DIALOG_MISSING_MODIFIER_MAC = "Hold a modifier (⌃ Control, ⌥ Option, ⇧ Shift, or ⌘ Command) and press another key.";
const DIALOG_MISSING_MODIFIER = "Hold a modifier (Ctrl, Alt, Shift) and press another key.";

const cardRules: CaptureRules = {
  escape: "key",
  enterAloneSaves: false,
  tabPasses: false,
  altGraph: "never",
  missingModifier: () => (isMac() ? CARD_MISSING_MODIFIER_MAC : CARD_MISSING_MODIFIER),
};

/** The rule set of each place that captures a hotkey. */
export const CAPTURE_RULES = {
  /** the modes view's `HotkeyEditor` */
  editor: {
    escape: "cancel",
    enterAloneSaves: false,
    tabPasses: false,
    altGraph: "always",
    missingModifier: () => EDITOR_MISSING_MODIFIER,
  },
  /** the Settings view's hotkey card */
  settings: cardRules,
  /** onboarding's hotkey step: the Settings card's rule */
  onboarding: cardRules,
  /** the hotkey-conflict dialog */
  dialog: {
    escape: "skip",
    enterAloneSaves: true,
    tabPasses: true,
    altGraph: "off-mac",
    missingModifier: () => (isMac() ? DIALOG_MISSING_MODIFIER_MAC : DIALOG_MISSING_MODIFIER),
  },
} as const satisfies Record<string, CaptureRules>;

const MODIFIER_KEYS = new Set(["Control", "Shift", "Alt", "AltGraph", "Meta", "OS", "Super", "Hyper"]);
const MODIFIER_CODE = /^(Control|Shift|Alt|Meta|OS)(Left|Right)$/;

function state(event: CaptureKeyEvent, key: string): boolean {
  try {
    return event.getModifierState?.(key) ?? false;
  } catch {
    return false;
  }
}

/** Whether the press is a modifier key on its own (it waits for the key). */
export function isModifierKey(event: Pick<CaptureKeyEvent, "key" | "code">): boolean {
  return MODIFIER_KEYS.has(event.key) || MODIFIER_CODE.test(event.code);
}

/** The modifiers held during the press, with AltGraph mapped as the rules say. */
export function heldModifiers(event: CaptureKeyEvent, rules: Pick<CaptureRules, "altGraph">) {
  const altGraph =
    (rules.altGraph === "always" || (rules.altGraph === "off-mac" && !isMac())) && state(event, "AltGraph");
  return {
    ctrl: event.ctrlKey || altGraph,
    alt: event.altKey || altGraph,
    shift: event.shiftKey,
    // The logo key: WebKitGTK and Chromium report it as Meta; some engines as OS or Super.
    super: event.metaKey || state(event, "OS") || state(event, "Super"),
  };
}

/** What one key press means to a capture running under `rules`. */
export function captureKey(event: CaptureKeyEvent, rules: CaptureRules): CaptureOutcome {
  if (rules.tabPasses && (event.key === "Tab" || event.code === "Tab")) return { kind: "pass" };

  const mods = heldModifiers(event, rules);
  const anyModifier = mods.ctrl || mods.alt || mods.shift || mods.super;
  const isEscape = event.key === "Escape" || event.code === "Escape";

  if (isEscape && rules.escape === "cancel") return { kind: "cancel" };
  if (!anyModifier) {
    if (isEscape && rules.escape === "skip") return { kind: "skip" };
    if (rules.enterAloneSaves && (event.key === "Enter" || event.code === "Enter" || event.code === "NumpadEnter"))
      return { kind: "save" };
  }
  if (isModifierKey(event)) return { kind: "wait" };
  if (!anyModifier) return { kind: "error", message: rules.missingModifier() };

  const name = keyFromEvent(event);
  if (name === undefined) return { kind: "ignored" };
  return { kind: "captured", hotkey: joinHotkey(mods, name) };
}

/**
 * While `active`, every key press of the window goes to `onOutcome` before
 * any other handler sees it (a capture-phase listener on the window); the
 * press is consumed (default action and propagation stopped) unless the
 * outcome is "pass". Several captures may run at once: each hears each press.
 * The latest `onOutcome` is used without re-attaching.
 */
export function useHotkeyCapture(
  active: boolean,
  rules: CaptureRules,
  onOutcome: (outcome: CaptureOutcome, event: KeyboardEvent) => void,
): void {
  const callback = useRef(onOutcome);
  callback.current = onOutcome;
  const rulesRef = useRef(rules);
  rulesRef.current = rules;

  useEffect(() => {
    if (!active) return;
    const onKeyDown = (event: KeyboardEvent) => {
      const outcome = captureKey(event, rulesRef.current);
      if (outcome.kind !== "pass") {
        event.preventDefault();
        event.stopPropagation();
      }
      callback.current(outcome, event);
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [active]);
}
