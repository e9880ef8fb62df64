import { describe, expect, it, vi } from "vitest";
import { createProviderStore } from "../../../src/lib/stores/providerStore";
import { deferred, installMockBridge, settle } from "../support/mockBridge";

function setup() {
  const bridge = installMockBridge();
  const shown: string[] = [];
  const store = createProviderStore({ showError: (m) => shown.push(m) });
  vi.spyOn(console, "error").mockImplementation(() => {});
  return { bridge, store, shown };
}

describe("restore", () => {
  it("reads provider and mode, then custom modes and mode hotkeys", async () => {
    const { bridge, store } = setup();
    bridge.respond("get_active_provider", "openai");
    bridge.respond("get_processing_mode", "custom-haiku");
    bridge.respond("get_custom_modes", [{ id: "custom-haiku", name: "Haiku", system_prompt: "5-7-5" }]);
    bridge.respond("get_mode_hotkeys", { "custom-haiku": "Ctrl+Alt+H" });
    await store.getState().restore();
    expect(store.getState()).toMatchObject({
      activeProvider: "openai",
      processingMode: "custom-haiku",
      modeHotkeys: { "custom-haiku": "Ctrl+Alt+H" },
    });
    expect(store.getState().getActiveModeInfo()).toEqual({ id: "custom-haiku", name: "Haiku", description: "5-7-5" });
    expect(store.getState().getActiveProviderInfo().name).toBe("OpenAI");
  });

  it("a failed read is logged and leaves the fields as they were", async () => {
    const { bridge, store } = setup();
    bridge.reject("get_processing_mode", "Settings error: locked");
    bridge.reject("get_custom_modes", "nope");
    await store.getState().restore();
    expect(store.getState()).toMatchObject({ activeProvider: "none", processingMode: "none", customModes: [] });
    expect(console.error).toHaveBeenCalledWith("[ProviderStore] Failed to restore settings:", "Settings error: locked");
    expect(console.error).toHaveBeenCalledWith("[ProviderStore] Failed to load custom modes:", "nope");
  });
});

describe("provider and mode choices", () => {
  it.each([
    { action: "setProvider" as const, field: "activeProvider" as const, cmd: "set_active_provider", key: "provider", a: "openai", b: "anthropic" },
    { action: "setMode" as const, field: "processingMode" as const, cmd: "set_processing_mode", key: "mode", a: "clean-up", b: "ticket" },
  ])("$action shows at once, is sent, and a refusal goes back with the error shown", async ({ action, field, cmd, key, a, b }) => {
    const { bridge, store, shown } = setup();
    await store.getState()[action](a);
    expect(store.getState()[field]).toBe(a);
    expect(bridge.callsOf(cmd)).toEqual([{ cmd, args: { [key]: a } }]);

    const answer = deferred();
    bridge.respond(cmd, () => answer.promise);
    const pending = store.getState()[action](b);
    expect(store.getState()[field]).toBe(b);
    answer.reject("Settings error: disk full");
    await pending;
    expect(store.getState()[field]).toBe(a);
    expect(shown).toEqual(["Couldn't save: Settings error: disk full"]);
  });

  it.each([
    { name: "first refused late, second accepted", first: "reject", second: "resolve", shows: "anthropic" },
    { name: "first accepted, second refused", first: "resolve", second: "reject", shows: "openai" },
    { name: "both refused", first: "reject", second: "reject", shows: "none" },
    { name: "both accepted", first: "resolve", second: "resolve", shows: "anthropic" },
  ] as const)("two quick choices, $name: shows $shows", async ({ first, second, shows }) => {
    const { bridge, store } = setup();
    const answers = [deferred(), deferred()];
    let n = 0;
    bridge.respond("set_active_provider", () => answers[n++].promise);
    const p1 = store.getState().setProvider("openai");
    const p2 = store.getState().setProvider("anthropic");
    if (first === "reject") answers[0].reject("no");
    else answers[0].resolve(null);
    await settle();
    if (second === "reject") answers[1].reject("no");
    else answers[1].resolve(null);
    await Promise.all([p1, p2]);
    expect(store.getState().activeProvider).toBe(shows);
  });
});

describe("keys", () => {
  it("saving a key marks it and refreshes the status", async () => {
    const { bridge, store } = setup();
    bridge.respond("get_provider_has_key", (args: Record<string, unknown> | undefined) => args?.provider === "openai");
    await store.getState().saveApiKey("openai", "sk-test");
    expect(bridge.callsOf("set_provider_api_key")).toEqual([
      { cmd: "set_provider_api_key", args: { provider: "openai", apiKey: "sk-test" } },
    ]);
    expect(store.getState().keyStatus).toEqual({ openai: true, anthropic: false });
    await settle();
    expect(bridge.callsOf("get_provider_has_key").map((c) => c.args)).toEqual([{ provider: "openai" }, { provider: "anthropic" }]);
  });

  it("a refused key reaches the caller and changes nothing", async () => {
    const { bridge, store } = setup();
    bridge.reject("set_provider_api_key", "Provider error: keyring locked");
    await expect(store.getState().saveApiKey("anthropic", "k")).rejects.toBe("Provider error: keyring locked");
    expect(store.getState().keyStatus).toEqual({ openai: false, anthropic: false });
  });

  it("deleting the active provider's key switches to none and saves that", async () => {
    const { bridge, store } = setup();
    bridge.respond("get_provider_has_key", true);
    await store.getState().setProvider("anthropic");
    store.setState({ keyStatus: { openai: true, anthropic: true } });
    bridge.respond("get_provider_has_key", (args: Record<string, unknown> | undefined) => args?.provider === "openai");
    await store.getState().deleteApiKey("anthropic");
    expect(store.getState().activeProvider).toBe("none");
    expect(bridge.callsOf("set_active_provider").at(-1)).toEqual({ cmd: "set_active_provider", args: { provider: "none" } });
    expect(store.getState().keyStatus).toEqual({ openai: true, anthropic: false });
  });

  it("deleting another provider's key keeps the active provider", async () => {
    const { bridge, store } = setup();
    await store.getState().setProvider("openai");
    await store.getState().deleteApiKey("anthropic");
    expect(store.getState().activeProvider).toBe("openai");
    expect(bridge.callsOf("set_active_provider")).toHaveLength(1);
  });
});

describe("custom modes and mode hotkeys", () => {
  it("add appends the mode the native side made; a refusal changes nothing", async () => {
    const { bridge, store } = setup();
    bridge.respond("add_custom_mode", { id: "custom-haiku", name: "Haiku", system_prompt: "5-7-5" });
    await expect(store.getState().addCustomMode(" Haiku ", "5-7-5")).resolves.toMatchObject({ id: "custom-haiku" });
    bridge.reject("add_custom_mode", "Settings error: Too many custom modes (max 100)");
    await expect(store.getState().addCustomMode("x", "y")).rejects.toBe("Settings error: Too many custom modes (max 100)");
    expect(store.getState().customModes.map((m) => m.id)).toEqual(["custom-haiku"]);
  });

  it("update renames the local copy", async () => {
    const { store } = setup();
    store.setState({ customModes: [{ id: "custom-a", name: "A", system_prompt: "p" }] });
    await store.getState().updateCustomMode("custom-a", "B", "q");
    expect(store.getState().customModes).toEqual([{ id: "custom-a", name: "B", system_prompt: "q" }]);
  });

  it("deleting the active custom mode shows None and sends no mode change", async () => {
    const { bridge, store } = setup();
    store.setState({
      customModes: [{ id: "custom-a", name: "A", system_prompt: "p" }],
      modeHotkeys: { "custom-a": "Ctrl+Alt+A", ticket: "Ctrl+Alt+T" },
    });
    await store.getState().setMode("custom-a");
    await store.getState().deleteCustomMode("custom-a");
    expect(store.getState()).toMatchObject({ processingMode: "none", customModes: [], modeHotkeys: { ticket: "Ctrl+Alt+T" } });
    expect(store.getState().getActiveModeInfo().name).toBe("None");
    expect(bridge.callsOf("set_processing_mode")).toHaveLength(1);
    expect(bridge.callsOf("delete_custom_mode")).toEqual([{ cmd: "delete_custom_mode", args: { id: "custom-a" } }]);
  });

  it.each([
    { name: "the reset mode", native: "none", shows: "none" },
    { name: "a mode the native side kept", native: "clean-up", shows: "clean-up" },
  ])("after deleting the active custom mode the screen shows $name", async ({ native, shows }) => {
    const { bridge, store } = setup();
    store.setState({ customModes: [{ id: "custom-a", name: "A", system_prompt: "p" }] });
    await store.getState().setMode("custom-a");
    bridge.respond("get_processing_mode", native);
    await store.getState().deleteCustomMode("custom-a");
    expect(bridge.callsOf("get_processing_mode")).toHaveLength(1);
    expect(store.getState().processingMode).toBe(shows);
  });

  it("deleting a custom mode that is not active reads no mode", async () => {
    const { bridge, store } = setup();
    store.setState({ customModes: [{ id: "custom-a", name: "A", system_prompt: "p" }], processingMode: "ticket" });
    await store.getState().deleteCustomMode("custom-a");
    expect(bridge.callsOf("get_processing_mode")).toEqual([]);
    expect(store.getState().processingMode).toBe("ticket");
  });

  it.each([
    { hotkey: "Ctrl+Alt+M" as string | null, after: { "clean-up": "Ctrl+Alt+M" } },
    { hotkey: null, after: {} },
    { hotkey: "", after: {} },
  ])("binding $hotkey sets or clears the entry", async ({ hotkey, after }) => {
    const { bridge, store } = setup();
    store.setState({ modeHotkeys: { "clean-up": "Ctrl+Alt+C" } });
    await store.getState().setModeHotkeyBinding("clean-up", hotkey);
    expect(bridge.calls).toEqual([{ cmd: "set_mode_hotkey", args: { modeId: "clean-up", hotkey } }]);
    expect(store.getState().modeHotkeys).toEqual(after);
  });

  it("a refused binding reaches the caller and keeps the old one", async () => {
    const { bridge, store } = setup();
    store.setState({ modeHotkeys: { "clean-up": "Ctrl+Alt+C" } });
    bridge.reject("set_mode_hotkey", "That combo is already your main dictation hotkey.");
    await expect(store.getState().setModeHotkeyBinding("clean-up", "Ctrl+Shift+Space")).rejects.toBe(
      "That combo is already your main dictation hotkey.",
    );
    expect(store.getState().modeHotkeys).toEqual({ "clean-up": "Ctrl+Alt+C" });
  });
});

describe("the main window's stores", () => {
  it("a refused mode shows in the error toast without touching the dictation status", async () => {
    const { useProviderStore } = await import("../../../src/lib/stores/providerStore");
    const { useDictationStore } = await import("../../../src/lib/stores/dictationStore");
    const { useNoticeStore } = await import("../../../src/lib/stores/noticeStore");
    installMockBridge().reject("set_processing_mode", "Settings error: read-only");
    vi.spyOn(console, "error").mockImplementation(() => {});
    useDictationStore.getState().setStatus("recording");
    await useProviderStore.getState().setMode("meeting-notes");
    expect(useProviderStore.getState().processingMode).toBe("none");
    expect({ ...useDictationStore.getState(), ...useNoticeStore.getState() }).toMatchObject({
      status: "recording",
      errorMessage: "Couldn't save: Settings error: read-only",
    });
  });
});
