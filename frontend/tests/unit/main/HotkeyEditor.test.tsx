import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { HotkeyEditor } from "../../../src/main/modes/HotkeyEditor";
import { deferred, installMockBridge, settle } from "../support/mockBridge";

afterEach(() => cleanup());

type Desktop = "linux" | "mac";

function setup(options: { value?: string | null; clear?: boolean; desktop?: Desktop; languages?: string[] } = {}) {
  const desktop = options.desktop ?? "linux";
  vi.spyOn(navigator, "platform", "get").mockReturnValue(desktop === "mac" ? "MacIntel" : "Linux x86_64");
  vi.spyOn(navigator, "languages", "get").mockReturnValue(options.languages ?? ["en-US"]);
  installMockBridge({ platform: desktop === "mac" ? "macos" : "linux" });
  const onSave = vi.fn(async (_hotkey: string) => {});
  const onClear = vi.fn(async () => {});
  render(
    <HotkeyEditor
      value={options.value === undefined ? "Ctrl+Alt+C" : options.value}
      onSave={onSave}
      onClear={options.clear === false ? undefined : onClear}
      name="Clean Up"
    />,
  );
  return { onSave, onClear };
}

/** Presses a key on the window with the modifiers held, as a user would. */
function press(code: string, key: string, mods: { ctrl?: boolean; alt?: boolean; shift?: boolean; meta?: boolean } = {}) {
  return fireEvent.keyDown(window, { code, key, ctrlKey: !!mods.ctrl, altKey: !!mods.alt, shiftKey: !!mods.shift, metaKey: !!mods.meta });
}

const pendingCap = () => screen.getByRole("group", { name: "Hotkey for Clean Up" }).querySelector("kbd")!.textContent;
const startCapture = () => fireEvent.click(screen.getByRole("button", { name: "Change hotkey for Clean Up" }));

describe("HotkeyEditor", () => {
  it("shows the stored value; capture starts from it", () => {
    setup();
    expect(pendingCap()).toBe("Ctrl+Alt+C");
    startCapture();
    expect(pendingCap()).toBe("Ctrl+Alt+C");
    expect(screen.getByRole("button", { name: "Save hotkey for Clean Up" })).toBeTruthy();
  });

  it("without a value offers the set button, and capture starts empty", () => {
    setup({ value: null });
    fireEvent.click(screen.getByRole("button", { name: "Set hotkey for Clean Up" }));
    expect(pendingCap()).toBe("Press keys…");
    expect(screen.getByRole("button", { name: "Save hotkey for Clean Up" }).hasAttribute("disabled")).toBe(true);
  });

  it("takes every press before the page: the default action is suppressed and other handlers do not hear it", () => {
    setup();
    const pageHandler = vi.fn();
    document.addEventListener("keydown", pageHandler);
    startCapture();
    const notCancelled = press("Digit2", "2", { ctrl: true });
    expect(notCancelled).toBe(false);
    expect(pageHandler).not.toHaveBeenCalled();
    expect(pendingCap()).toBe("Ctrl+2");
    document.removeEventListener("keydown", pageHandler);
  });

  it("Escape cancels without saving", () => {
    const { onSave } = setup();
    startCapture();
    press("KeyK", "k", { ctrl: true });
    press("Escape", "Escape");
    expect(onSave).not.toHaveBeenCalled();
    expect(screen.queryByRole("button", { name: /Save hotkey/ })).toBeNull();
    expect(pendingCap()).toBe("Ctrl+Alt+C");
  });

  it("Enter alone asks for a modifier; Control+Enter captures Ctrl+Enter; Shift alone waits", () => {
    setup();
    startCapture();
    press("Enter", "Enter");
    expect(screen.getByRole("alert").textContent).toBe("At least one modifier (Ctrl/Alt/Shift) is required");
    press("ShiftLeft", "Shift", { shift: true });
    expect(screen.getByRole("alert")).toBeTruthy();
    expect(pendingCap()).toBe("Ctrl+Alt+C");
    press("Enter", "Enter", { ctrl: true });
    expect(pendingCap()).toBe("Ctrl+Enter");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a key without a name changes nothing", () => {
    setup();
    startCapture();
    press("NumpadAdd", "+", { ctrl: true });
    expect(pendingCap()).toBe("Ctrl+Alt+C");
  });

  it.each([
    { desktop: "linux" as const, warns: true },
    { desktop: "mac" as const, warns: false },
  ])("Alt+Shift+V on $desktop warns about Alt: $warns", ({ desktop, warns }) => {
    setup({ desktop });
    startCapture();
    press("KeyV", "V", { alt: true, shift: true });
    expect(pendingCap()).toBe("Alt+Shift+V");
    expect(screen.queryByText("Alt combos can trigger app menus and swallow the paste.") !== null).toBe(warns);
  });

  it("warns about the input-method toggle for a Japanese user", () => {
    setup({ languages: ["ja-JP"] });
    startCapture();
    press("Space", " ", { ctrl: true });
    expect(screen.getByText("This combo clashes with the IME language toggle.")).toBeTruthy();
  });

  it("Save sends the combination and ends capture; a refusal keeps capturing with its text", async () => {
    const { onSave } = setup();
    const answer = deferred();
    onSave.mockImplementationOnce(() => answer.promise as Promise<void>);
    startCapture();
    press("KeyM", "m", { ctrl: true, alt: true });
    fireEvent.click(screen.getByRole("button", { name: "Save hotkey for Clean Up" }));
    expect(screen.getByRole("button", { name: "Save hotkey for Clean Up" }).hasAttribute("disabled")).toBe(true);
    answer.reject("That combo is already your main dictation hotkey.");
    await act(() => settle());
    expect(onSave).toHaveBeenCalledWith("Ctrl+Alt+M");
    expect(screen.getByRole("alert").textContent).toBe("That combo is already your main dictation hotkey.");
    expect(screen.getByRole("button", { name: "Save hotkey for Clean Up" }).hasAttribute("disabled")).toBe(false);

    fireEvent.click(screen.getByRole("button", { name: "Save hotkey for Clean Up" }));
    await act(() => settle());
    expect(screen.queryByRole("button", { name: /Save hotkey/ })).toBeNull();
    // capture ended: presses reach the page again
    expect(press("KeyQ", "q", { ctrl: true })).toBe(true);
  });

  it("Clear calls the owner; a refusal shows its text; no clear button without one", async () => {
    const { onClear } = setup();
    onClear.mockRejectedValueOnce("Settings error: could not save");
    fireEvent.click(screen.getByRole("button", { name: "Clear hotkey for Clean Up" }));
    await act(() => settle());
    expect(onClear).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("alert").textContent).toBe("Settings error: could not save");
    cleanup();
    setup({ clear: false });
    expect(screen.queryByRole("button", { name: /Clear hotkey/ })).toBeNull();
  });
});
