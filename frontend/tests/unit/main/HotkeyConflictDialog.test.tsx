// The hotkey-conflict dialog: capture, the debounced and numbered check,
// saving, skipping and quitting.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  AVAILABLE_MESSAGE,
  CLAIM_FAILED_MESSAGE,
  HotkeyConflictDialog,
  TAKEN_MESSAGE,
  hotkeySuggestions,
} from "../../../src/main/hints/HotkeyConflictDialog";
import { deferred, installMockBridge, settle, type MockBridge } from "../support/mockBridge";

let bridge: MockBridge;
const onSaved = vi.fn();
const onSkip = vi.fn();

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(navigator, "platform", "get").mockReturnValue("Linux x86_64");
  bridge = installMockBridge();
  onSaved.mockReset();
  onSkip.mockReset();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

function key(init: KeyboardEventInit) {
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  act(() => void document.body.dispatchEvent(event));
  return event;
}

function open(failed = "Ctrl+Shift+Space") {
  render(<HotkeyConflictDialog failedHotkey={failed} onSaved={onSaved} onSkip={onSkip} />);
}

const probes = () => bridge.callsOf("probe_hotkey").map((c) => c.args?.hotkey);
const status = () => screen.getByRole("dialog").textContent ?? "";

describe("capture and check", () => {
  it("ignores Shift alone, refuses Q alone, checks Ctrl+Shift+K 120 ms later", async () => {
    bridge.respond("probe_hotkey", true);
    open();
    key({ key: "Shift", code: "ShiftLeft", shiftKey: true });
    expect(status()).toContain("Press any key combination…");
    key({ key: "q", code: "KeyQ" });
    expect(status()).toContain("Invalid");
    expect(status()).toContain("Hold a modifier (Ctrl, Alt, Shift) and press another key.");
    key({ key: "K", code: "KeyK", ctrlKey: true, shiftKey: true });
    expect(status()).toContain("Checking…");
    await advance(119);
    expect(probes()).toEqual([]);
    await advance(1);
    expect(probes()).toEqual(["Ctrl+Shift+K"]);
    expect(status()).toContain(AVAILABLE_MESSAGE);
  });

  it("checks only the newest of two combinations pressed within 120 ms", async () => {
    bridge.respond("probe_hotkey", true);
    open();
    key({ key: "K", code: "KeyK", ctrlKey: true, shiftKey: true });
    await advance(60);
    key({ key: "J", code: "KeyJ", ctrlKey: true, altKey: true });
    await advance(200);
    expect(probes()).toEqual(["Ctrl+Alt+J"]);
  });

  it("lets only the newest check change the status when an older one answers late", async () => {
    const first = deferred<boolean>();
    bridge.respond("probe_hotkey", (args: Record<string, unknown> | undefined) =>
      args?.hotkey === "Ctrl+Shift+K" ? first.promise : false,
    );
    open();
    key({ key: "K", code: "KeyK", ctrlKey: true, shiftKey: true });
    await advance(150);
    key({ key: "J", code: "KeyJ", ctrlKey: true, altKey: true });
    await advance(150);
    expect(status()).toContain(TAKEN_MESSAGE);
    await act(async () => first.resolve(true));
    expect(status()).toContain("In use");
    expect(status()).not.toContain(AVAILABLE_MESSAGE);
  });

  it("shows a check that cannot be read as invalid", async () => {
    bridge.reject("probe_hotkey", "Hotkey error: no display");
    open();
    key({ key: "K", code: "KeyK", ctrlKey: true });
    await advance(120);
    expect(status()).toContain("Couldn't read that combo: Hotkey error: no display");
    expect(status()).toContain("Invalid");
  });

  it("leaves Tab to the page and consumes every other press", () => {
    open();
    expect(key({ key: "Tab", code: "Tab" }).defaultPrevented).toBe(false);
    expect(key({ key: "1", code: "Digit1", ctrlKey: true }).defaultPrevented).toBe(true);
  });
});

describe("saving, skipping and quitting", () => {
  it("Enter saves only when the combination is available", async () => {
    bridge.respond("probe_hotkey", false);
    open();
    key({ key: "K", code: "KeyK", ctrlKey: true });
    await advance(120);
    key({ key: "Enter", code: "Enter" });
    await act(() => settle());
    expect(bridge.callsOf("set_hotkey")).toEqual([]);

    bridge.respond("probe_hotkey", true);
    key({ key: "L", code: "KeyL", ctrlKey: true });
    await advance(120);
    key({ key: "Enter", code: "Enter" });
    await act(() => settle());
    expect(bridge.callsOf("set_hotkey").map((c) => c.args)).toEqual([{ hotkey: "Ctrl+L" }]);
    expect(onSaved).toHaveBeenCalledWith("Ctrl+L");
  });

  it("a refused save shows the refusal, In use and asks for another combination", async () => {
    bridge.respond("probe_hotkey", true);
    bridge.reject("set_hotkey", "Hotkey error: Failed to register 'Ctrl+L': taken. Old hotkey restored.");
    open();
    key({ key: "L", code: "KeyL", ctrlKey: true });
    await advance(120);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Save & continue" }));
      await settle();
    });
    expect(status()).toContain("Hotkey error: Failed to register 'Ctrl+L': taken. Old hotkey restored.");
    expect(status()).toContain("In use");
    expect(status()).toContain(CLAIM_FAILED_MESSAGE);
    expect(onSaved).not.toHaveBeenCalled();
    expect((screen.getByRole("button", { name: "Save & continue" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("Escape alone skips; Ctrl+Escape is a combination", async () => {
    open();
    key({ key: "Escape", code: "Escape", ctrlKey: true });
    expect(onSkip).not.toHaveBeenCalled();
    key({ key: "Escape", code: "Escape" });
    expect(onSkip).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Skip for now" }));
    expect(onSkip).toHaveBeenCalledTimes(2);
  });

  it("Quit asks the process to exit with 0 and skips only when that fails", async () => {
    open();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Quit Tindlewick" }));
      await settle();
    });
    expect(bridge.callsOf("plugin:process|exit").map((c) => c.args)).toEqual([{ code: 0 }]);
    expect(onSkip).not.toHaveBeenCalled();
    bridge.reject("plugin:process|exit", "not allowed");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Quit Tindlewick" }));
      await settle();
    });
    expect(onSkip).toHaveBeenCalledTimes(1);
  });

  it("a suggestion becomes the combination and is checked", async () => {
    bridge.respond("probe_hotkey", true);
    open();
    fireEvent.click(screen.getByRole("button", { name: "Ctrl + Alt + Space" }));
    expect(screen.getByRole("button", { name: "Ctrl + Alt + Space" }).getAttribute("aria-pressed")).toBe("true");
    await advance(120);
    expect(probes()).toEqual(["Ctrl+Alt+Space"]);
  });
});

describe("suggestions", () => {
  it.each([
    { platform: "Linux x86_64", failed: "Ctrl+Shift+Space", list: ["Ctrl+Alt+Space", "Ctrl+Shift+H", "Alt+Shift+V"] },
    { platform: "Linux x86_64", failed: "ctrl+shift+h", list: ["Ctrl+Alt+Space", "Alt+Shift+V"] },
    { platform: "MacIntel", failed: "Ctrl+Shift+Space", list: ["Ctrl+Shift+H", "Alt+Shift+V"] },
    { platform: "MacIntel", failed: "", list: ["Ctrl+Shift+Space", "Ctrl+Shift+H", "Alt+Shift+V"] },
  ])("on $platform without $failed", ({ platform, failed, list }) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
    expect(hotkeySuggestions(failed)).toEqual(list);
  });

  it("shows an empty failed combination as no combo", () => {
    open("");
    expect(screen.getByText("no combo").tagName).toBe("EM");
  });
});
