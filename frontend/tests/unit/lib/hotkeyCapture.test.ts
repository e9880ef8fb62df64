import { renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import {
  CAPTURE_RULES,
  captureKey,
  useHotkeyCapture,
  type CaptureKeyEvent,
  type CaptureOutcome,
  type CaptureRules,
} from "../../../src/lib/hotkeyCapture";
import { installMockBridge } from "../support/mockBridge";

function onDesktop(desktop: "mac" | "linux") {
  vi.spyOn(navigator, "platform", "get").mockReturnValue(desktop === "mac" ? "MacIntel" : "Linux x86_64");
  installMockBridge({ platform: desktop === "mac" ? "macos" : "linux" });
}

const MODIFIER_KEY_CODES: Record<string, [key: string, code: string]> = {
  Ctrl: ["Control", "ControlLeft"],
  Alt: ["Alt", "AltLeft"],
  Shift: ["Shift", "ShiftLeft"],
  Super: ["Meta", "MetaLeft"],
  AltGr: ["AltGraph", "AltRight"],
};

function codeOf(key: string): string {
  if (/^[A-Z]$/.test(key)) return `Key${key}`;
  if (/^[0-9]$/.test(key)) return `Digit${key}`;
  return key;
}

/**
 * The keydown of a combination written as "Ctrl+Shift+K": the last part is
 * the key pressed (a modifier name alone presses that modifier), the others
 * are held. "AltGr" is the AltGraph state a Linux layout reports alone.
 */
function press(combo: string): CaptureKeyEvent {
  const parts = combo.split("+");
  const last = parts[parts.length - 1];
  const held = new Set(parts.slice(0, -1));
  let key = last;
  let code = codeOf(last);
  if (MODIFIER_KEY_CODES[last]) {
    [key, code] = MODIFIER_KEY_CODES[last];
    held.add(last);
  }
  return {
    key,
    code,
    ctrlKey: held.has("Ctrl"),
    altKey: held.has("Alt"),
    shiftKey: held.has("Shift"),
    metaKey: held.has("Super"),
    getModifierState: (name: string) => name === "AltGraph" && held.has("AltGr"),
  };
}

const captured = (hotkey: string): CaptureOutcome => ({ kind: "captured", hotkey });
const error = (message: string): CaptureOutcome => ({ kind: "error", message });
const WAIT: CaptureOutcome = { kind: "wait" };
const IGNORED: CaptureOutcome = { kind: "ignored" };

interface Case {
  press: string;
  linux: CaptureOutcome;
  mac?: CaptureOutcome;
}

function runTable(rules: CaptureRules, cases: Case[]) {
  it.each(cases.flatMap((c) => [
    { ...c, desktop: "linux" as const, expected: c.linux },
    { ...c, desktop: "mac" as const, expected: c.mac ?? c.linux },
  ]))("$press on $desktop", ({ press: combo, desktop, expected }) => {
    onDesktop(desktop);
    expect(captureKey(press(combo), rules)).toEqual(expected);
  });
}

const EDITOR_ERROR = error("At least one modifier (Ctrl/Alt/Shift) is required");

describe("the hotkey editor's capture", () => {
  runTable(CAPTURE_RULES.editor, [
    { press: "Escape", linux: { kind: "cancel" } },
    { press: "Ctrl+Escape", linux: { kind: "cancel" } },
    { press: "Enter", linux: EDITOR_ERROR },
    { press: "Ctrl+Enter", linux: captured("Ctrl+Enter") },
    { press: "Shift", linux: WAIT },
    { press: "Ctrl", linux: WAIT },
    { press: "Alt", linux: WAIT },
    { press: "Super", linux: WAIT },
    { press: "K", linux: EDITOR_ERROR },
    { press: "Tab", linux: EDITOR_ERROR },
    { press: "Ctrl+NumpadAdd", linux: IGNORED },
    { press: "AltGr+K", linux: captured("Ctrl+Alt+K") },
    { press: "Alt+Shift+V", linux: captured("Alt+Shift+V") },
    { press: "Super+Shift+Ctrl+Alt+F5", linux: captured("Ctrl+Alt+Shift+Super+F5") },
    { press: "Ctrl+ArrowUp", linux: captured("Ctrl+Up") },
  ]);
});

const CARD_ERROR_LINUX = error("At least one modifier (Ctrl/Alt/Shift/Super) is required");
const CARD_ERROR_MAC = error("At least one modifier (⌃/⌥/⇧/⌘) is required");

describe.each([
  { place: "settings", rules: CAPTURE_RULES.settings },
  { place: "onboarding", rules: CAPTURE_RULES.onboarding },
])("the $place hotkey capture", ({ rules }) => {
  runTable(rules, [
    { press: "Escape", linux: CARD_ERROR_LINUX, mac: CARD_ERROR_MAC },
    { press: "Ctrl+Escape", linux: captured("Ctrl+Escape") },
    { press: "Shift", linux: WAIT },
    { press: "AltGr", linux: WAIT },
    { press: "K", linux: CARD_ERROR_LINUX, mac: CARD_ERROR_MAC },
    { press: "Shift+K", linux: captured("Shift+K") },
    { press: "Ctrl+Alt+K", linux: captured("Ctrl+Alt+K") },
    { press: "Super+Space", linux: captured("Super+Space") },
    { press: "AltGr+K", linux: CARD_ERROR_LINUX, mac: CARD_ERROR_MAC },
    { press: "Enter", linux: CARD_ERROR_LINUX, mac: CARD_ERROR_MAC },
    { press: "Tab", linux: CARD_ERROR_LINUX, mac: CARD_ERROR_MAC },
    { press: "Ctrl+Tab", linux: captured("Ctrl+Tab") },
    { press: "Ctrl+NumpadAdd", linux: IGNORED },
  ]);
});

const DIALOG_ERROR_LINUX = error("Hold a modifier (Ctrl, Alt, Shift) and press another key.");
const DIALOG_ERROR_MAC = error("Hold a modifier (⌃ Control, ⌥ Option, ⇧ Shift, or ⌘ Command) and press another key.");

describe("the hotkey-conflict dialog's capture", () => {
  runTable(CAPTURE_RULES.dialog, [
    { press: "Tab", linux: { kind: "pass" } },
    { press: "Shift+Tab", linux: { kind: "pass" } },
    { press: "Enter", linux: { kind: "save" } },
    { press: "Ctrl+Enter", linux: captured("Ctrl+Enter") },
    { press: "Escape", linux: { kind: "skip" } },
    { press: "Ctrl+Escape", linux: captured("Ctrl+Escape") },
    { press: "Shift", linux: WAIT },
    { press: "AltGr", linux: WAIT },
    { press: "Q", linux: DIALOG_ERROR_LINUX, mac: DIALOG_ERROR_MAC },
    { press: "Ctrl+Shift+K", linux: captured("Ctrl+Shift+K") },
    { press: "AltGr+K", linux: captured("Ctrl+Alt+K"), mac: DIALOG_ERROR_MAC },
    { press: "Ctrl+NumpadAdd", linux: IGNORED },
  ]);
});

describe("useHotkeyCapture", () => {
  function keydown(target: EventTarget, init: KeyboardEventInit) {
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(event);
    return event;
  }

  it("takes every press before the page's own handlers while active, and none after", () => {
    onDesktop("linux");
    const pageHandler = vi.fn();
    window.addEventListener("keydown", pageHandler);
    const outcomes: CaptureOutcome[] = [];
    const { rerender, unmount } = renderHook(({ active }) =>
      useHotkeyCapture(active, CAPTURE_RULES.settings, (o) => outcomes.push(o)), { initialProps: { active: true } });

    const input = document.body.appendChild(document.createElement("input"));
    const event = keydown(input, { key: "K", code: "KeyK", ctrlKey: true, shiftKey: true });
    expect(outcomes).toEqual([captured("Ctrl+Shift+K")]);
    expect(event.defaultPrevented).toBe(true);
    expect(pageHandler).not.toHaveBeenCalled();

    rerender({ active: false });
    const later = keydown(input, { key: "1", code: "Digit1", ctrlKey: true });
    expect(outcomes).toHaveLength(1);
    expect(later.defaultPrevented).toBe(false);
    expect(pageHandler).toHaveBeenCalledTimes(1);
    unmount();
    window.removeEventListener("keydown", pageHandler);
    input.remove();
  });

  it("leaves a press the rules pass through to the page", () => {
    onDesktop("linux");
    const pageHandler = vi.fn();
    window.addEventListener("keydown", pageHandler);
    const outcomes: CaptureOutcome[] = [];
    const { unmount } = renderHook(() => useHotkeyCapture(true, CAPTURE_RULES.dialog, (o) => outcomes.push(o)));
    const event = keydown(document.body, { key: "Tab", code: "Tab" });
    expect(outcomes).toEqual([{ kind: "pass" }]);
    expect(event.defaultPrevented).toBe(false);
    expect(pageHandler).toHaveBeenCalledTimes(1);
    unmount();
    window.removeEventListener("keydown", pageHandler);
  });

  it("lets two captures running at once both hear each press", () => {
    onDesktop("linux");
    const first = vi.fn();
    const second = vi.fn();
    const a = renderHook(() => useHotkeyCapture(true, CAPTURE_RULES.editor, first));
    const b = renderHook(() => useHotkeyCapture(true, CAPTURE_RULES.editor, second));
    keydown(document.body, { key: "Escape", code: "Escape" });
    expect(first).toHaveBeenCalledWith({ kind: "cancel" }, expect.any(KeyboardEvent));
    expect(second).toHaveBeenCalledWith({ kind: "cancel" }, expect.any(KeyboardEvent));
    a.unmount();
    b.unmount();
  });
});
