import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useProviderStore } from "../../../src/lib/stores/providerStore";
import { useSettingsStore } from "../../../src/lib/stores/settingsStore";
import type { CustomMode } from "../../../src/lib/types";
import { ModesView } from "../../../src/main/views/ModesView";
import { installMockBridge, settle } from "../support/mockBridge";

afterEach(() => {
  cleanup();
  useProviderStore.setState({ customModes: [], modeHotkeys: {}, activeProvider: "none", processingMode: "none" });
});

const HAIKU: CustomMode = { id: "custom-haiku", name: "Haiku", system_prompt: "Answer in 5-7-5." };

async function setup(state: Partial<ReturnType<typeof useProviderStore.getState>> = {}) {
  const bridge = installMockBridge();
  useSettingsStore.setState({ hotkey: "Ctrl+Shift+Space" });
  vi.spyOn(console, "error").mockImplementation(() => {});
  useProviderStore.setState({ customModes: [], modeHotkeys: {}, activeProvider: "openai", processingMode: "none", ...state });
  // The frame's handler: the settings store takes the new hotkey.
  const onHotkeyChanged = vi.fn((hotkey: string) => useSettingsStore.getState().hotkeySaved(hotkey));
  render(<ModesView onHotkeyChanged={onHotkeyChanged} />);
  await act(() => settle());
  return { bridge, onHotkeyChanged };
}

const card = (name: string) => screen.getByRole("listitem", { name });
const press = (code: string, key: string, mods: { ctrl?: boolean; alt?: boolean } = {}) =>
  fireEvent.keyDown(window, { code, key, ctrlKey: !!mods.ctrl, altKey: !!mods.alt });

describe("ModesView hotkeys", () => {
  it("lists the built-in modes; None shows the main hotkey read on opening, without a clear button", async () => {
    await setup();
    const names = within(screen.getByRole("group", { name: "Built-in" }))
      .getAllByRole("listitem")
      .map((li) => li.getAttribute("aria-label"));
    expect(names).toEqual(["None", "Clean Up", "Professional Email", "Chat Message", "Meeting Notes", "Bullet Points", "Status Update", "Ticket / Issue"]);
    expect(within(card("None")).getByText("Ctrl+Shift+Space")).toBeTruthy();
    expect(within(card("None")).queryByRole("button", { name: /Clear hotkey/ })).toBeNull();
  });

  it("saving the main hotkey updates the view and tells the frame", async () => {
    const { bridge, onHotkeyChanged } = await setup();
    fireEvent.click(within(card("None")).getByRole("button", { name: "Change hotkey for None" }));
    press("KeyD", "d", { ctrl: true, alt: true });
    fireEvent.click(within(card("None")).getByRole("button", { name: "Save hotkey for None" }));
    await act(() => settle());
    expect(bridge.callsOf("set_hotkey").map((c) => c.args)).toEqual([{ hotkey: "Ctrl+Alt+D" }]);
    expect(onHotkeyChanged).toHaveBeenCalledWith("Ctrl+Alt+D");
    expect(within(card("None")).getByText("Ctrl+Alt+D")).toBeTruthy();
  });

  it("binds and clears a mode hotkey", async () => {
    const { bridge } = await setup();
    fireEvent.click(within(card("Clean Up")).getByRole("button", { name: "Set hotkey for Clean Up" }));
    press("KeyC", "c", { ctrl: true, alt: true });
    fireEvent.click(within(card("Clean Up")).getByRole("button", { name: "Save hotkey for Clean Up" }));
    await act(() => settle());
    expect(useProviderStore.getState().modeHotkeys).toEqual({ "clean-up": "Ctrl+Alt+C" });
    fireEvent.click(within(card("Clean Up")).getByRole("button", { name: "Clear hotkey for Clean Up" }));
    await act(() => settle());
    expect(bridge.callsOf("set_mode_hotkey").map((c) => c.args)).toEqual([
      { modeId: "clean-up", hotkey: "Ctrl+Alt+C" },
      { modeId: "clean-up", hotkey: null },
    ]);
    expect(useProviderStore.getState().modeHotkeys).toEqual({});
  });

  it("a refused binding shows the native text in that mode's editor", async () => {
    const { bridge } = await setup();
    bridge.reject("set_mode_hotkey", "That combo is already your main dictation hotkey.");
    fireEvent.click(within(card("Ticket / Issue")).getByRole("button", { name: /Set hotkey/ }));
    press("Space", " ", { ctrl: true, alt: true });
    fireEvent.click(within(card("Ticket / Issue")).getByRole("button", { name: /Save hotkey/ }));
    await act(() => settle());
    expect(within(card("Ticket / Issue")).getByRole("alert").textContent).toBe("That combo is already your main dictation hotkey.");
  });

  it.each([
    { provider: "none", hotkeys: { ticket: "Ctrl+Alt+T" }, mode: "Ticket / Issue", warns: true },
    { provider: "none", hotkeys: {}, mode: "Ticket / Issue", warns: false },
    { provider: "openai", hotkeys: { ticket: "Ctrl+Alt+T" }, mode: "Ticket / Issue", warns: false },
    { provider: "none", hotkeys: {}, mode: "None", warns: false },
  ] as Array<{ provider: string; hotkeys: Record<string, string>; mode: string; warns: boolean }>)("provider $provider, hotkeys $hotkeys: $mode needs a provider: $warns", async ({ provider, hotkeys, mode, warns }) => {
    await setup({ activeProvider: provider, modeHotkeys: hotkeys });
    expect(within(card(mode)).queryByText("Needs a provider (Settings)") !== null).toBe(warns);
  });
});

describe("ModesView custom modes", () => {
  it("adds a mode with the texts as typed; Save waits for both texts; the counter counts", async () => {
    const { bridge } = await setup();
    bridge.respond("add_custom_mode", (args: Record<string, unknown> | undefined) => ({
      id: "custom-teams",
      name: args!.name,
      system_prompt: args!.systemPrompt,
    }));
    fireEvent.click(screen.getByRole("button", { name: "Add custom mode" }));
    const form = within(screen.getByRole("group", { name: "New custom mode" }));
    expect(form.getByRole("textbox", { name: "Mode name" }).getAttribute("placeholder")).toBe("Mode name (e.g. Teams Message)");
    fireEvent.change(form.getByRole("textbox", { name: "Mode name" }), { target: { value: " Teams " } });
    expect(form.getByRole("button", { name: "Save" }).hasAttribute("disabled")).toBe(true);
    fireEvent.change(form.getByRole("textbox", { name: "System prompt" }), { target: { value: "Casual, short." } });
    expect(form.getByLabelText("Prompt length").textContent).toBe("14/2000");
    fireEvent.click(form.getByRole("button", { name: "Save" }));
    await act(() => settle());
    expect(bridge.callsOf("add_custom_mode").map((c) => c.args)).toEqual([{ name: " Teams ", systemPrompt: "Casual, short." }]);
    expect(screen.queryByRole("group", { name: "New custom mode" })).toBeNull();
    expect(within(card("Teams")).getByText("Casual, short.")).toBeTruthy();
    expect(screen.getByRole("group", { name: "Custom" }).textContent).toContain("1");
  });

  it("a prompt of 2000 non-ASCII characters fits the field, and the native refusal shows under the form", async () => {
    const { bridge } = await setup();
    bridge.reject("add_custom_mode", "Settings error: Custom mode prompt is too long (max 2000 bytes)");
    fireEvent.click(screen.getByRole("button", { name: "Add custom mode" }));
    const form = within(screen.getByRole("group", { name: "New custom mode" }));
    expect(form.getByRole("textbox", { name: "System prompt" }).getAttribute("maxlength")).toBe("2000");
    fireEvent.change(form.getByRole("textbox", { name: "Mode name" }), { target: { value: "Umlauts" } });
    fireEvent.change(form.getByRole("textbox", { name: "System prompt" }), { target: { value: "ü".repeat(2000) } });
    expect(form.getByLabelText("Prompt length").textContent).toBe("2000/2000");
    fireEvent.click(form.getByRole("button", { name: "Save" }));
    await act(() => settle());
    expect(form.getByRole("alert").textContent).toBe("Settings error: Custom mode prompt is too long (max 2000 bytes)");
    expect(useProviderStore.getState().customModes).toEqual([]);
    fireEvent.click(form.getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByRole("button", { name: "Add custom mode" }));
    expect((screen.getByRole("textbox", { name: "Mode name" }) as HTMLInputElement).value).toBe("");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("edits a mode in place; opening the add form closes the edit form", async () => {
    const { bridge } = await setup({ customModes: [HAIKU] });
    fireEvent.click(screen.getByRole("button", { name: "Edit mode Haiku" }));
    const form = within(screen.getByRole("listitem", { name: "Edit Haiku" }));
    expect((form.getByRole("textbox", { name: "Mode name" }) as HTMLInputElement).value).toBe("Haiku");
    expect((form.getByRole("textbox", { name: "System prompt" }) as HTMLTextAreaElement).value).toBe("Answer in 5-7-5.");
    fireEvent.change(form.getByRole("textbox", { name: "Mode name" }), { target: { value: "Senryu" } });
    fireEvent.click(form.getByRole("button", { name: "Save" }));
    await act(() => settle());
    expect(bridge.callsOf("update_custom_mode").map((c) => c.args)).toEqual([
      { id: "custom-haiku", name: "Senryu", systemPrompt: "Answer in 5-7-5." },
    ]);
    expect(card("Senryu")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Edit mode Senryu" }));
    fireEvent.click(screen.getByRole("button", { name: "Add custom mode" }));
    expect(screen.queryByRole("listitem", { name: "Edit Senryu" })).toBeNull();
    expect((screen.getByRole("textbox", { name: "Mode name" }) as HTMLInputElement).value).toBe("");
  });

  it("deleting the active mode with a hotkey removes both and shows None as active", async () => {
    const { bridge } = await setup({ customModes: [HAIKU], modeHotkeys: { "custom-haiku": "Ctrl+Alt+H" } });
    await act(() => useProviderStore.getState().setMode("custom-haiku"));
    bridge.respond("get_processing_mode", "none");
    fireEvent.click(screen.getByRole("button", { name: "Delete mode Haiku" }));
    await act(() => settle());
    expect(bridge.callsOf("delete_custom_mode").map((c) => c.args)).toEqual([{ id: "custom-haiku" }]);
    expect(screen.queryByRole("listitem", { name: "Haiku" })).toBeNull();
    expect(useProviderStore.getState()).toMatchObject({ processingMode: "none", modeHotkeys: {} });
  });

  it("a failed delete is only logged", async () => {
    const { bridge } = await setup({ customModes: [HAIKU] });
    bridge.reject("delete_custom_mode", "Settings error: Custom mode not found: custom-haiku");
    fireEvent.click(screen.getByRole("button", { name: "Delete mode Haiku" }));
    await act(() => settle());
    expect(console.error).toHaveBeenCalledWith("Failed to delete custom mode:", "Settings error: Custom mode not found: custom-haiku");
    expect(card("Haiku")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
