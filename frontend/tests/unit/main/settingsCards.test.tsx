import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { useAccountStore } from "../../../src/lib/stores/accountStore";
import { useProviderStore } from "../../../src/lib/stores/providerStore";
import { gpuTexts } from "../../../src/main/settings/GpuCard";
import { catalogue } from "../../fixtures/models";
import { settle } from "../support/mockBridge";
import { renderSettings, settingsBridge } from "../support/settingsView";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

let consoleError: MockInstance<typeof console.error>;
beforeEach(() => {
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
  useAccountStore.setState({ linked: true, email: null, displayName: null, signedOut: false });
  useProviderStore.setState({ activeProvider: "none", keyStatus: { openai: false, anthropic: false } });
});

const button = (label: string | RegExp) => screen.getByRole("button", { name: label });
const logged = (text: string) => consoleError.mock.calls.some((call) => call[0] === text);

function key(code: string, mods: { ctrl?: boolean; alt?: boolean; shift?: boolean; meta?: boolean; key?: string } = {}) {
  const event = new KeyboardEvent("keydown", {
    code,
    key: mods.key ?? code.replace(/^Key/, "").toLowerCase(),
    ctrlKey: mods.ctrl ?? false,
    altKey: mods.alt ?? false,
    shiftKey: mods.shift ?? false,
    metaKey: mods.meta ?? false,
    bubbles: true,
    cancelable: true,
  });
  act(() => {
    document.body.dispatchEvent(event);
  });
  return event;
}

const captureBox = () => screen.getByText(/Press a key combination…|\+/, { selector: "[aria-live]" });

describe("the hotkey card", () => {
  it("shows the hotkey spaced, captures a combination and saves it", async () => {
    const bridge = settingsBridge();
    const { props } = await renderSettings({ initialTab: "dictation" });
    expect(screen.getByLabelText("Current hotkey").textContent).toBe("Ctrl + Shift + Space");
    fireEvent.click(button("Change"));
    expect(captureBox().textContent).toBe("Press a key combination…");
    expect((button("Save") as HTMLButtonElement).disabled).toBe(true);
    const press = key("KeyK", { ctrl: true, alt: true });
    expect(press.defaultPrevented).toBe(true);
    expect(captureBox().textContent).toBe("Ctrl + Alt + K");
    fireEvent.click(button("Save"));
    await act(() => settle());
    expect(bridge.callsOf("set_hotkey")).toEqual([{ cmd: "set_hotkey", args: { hotkey: "Ctrl+Alt+K" } }]);
    expect(props.onHotkeyChanged).toHaveBeenCalledWith("Ctrl+Alt+K");
    expect(screen.queryByText("Press a key combination…")).toBeNull();
    expect(button("Change")).toBeTruthy();
  });

  it.each([
    { name: "Shift alone changes nothing", presses: [["ShiftLeft", { shift: true, key: "Shift" }]], shown: "Press a key combination…", error: null },
    { name: "Shift with K captures Shift+K", presses: [["KeyK", { shift: true, key: "K" }]], shown: "Shift + K", error: null },
    {
      name: "K alone is refused and keeps the earlier capture",
      presses: [["KeyJ", { super: true, meta: true }], ["KeyK", {}]],
      shown: "Super + J",
      error: "At least one modifier (Ctrl/Alt/Shift/Super) is required",
    },
    {
      name: "Escape is captured as a key, not a cancel",
      presses: [["Escape", { key: "Escape" }]],
      shown: "Press a key combination…",
      error: "At least one modifier (Ctrl/Alt/Shift/Super) is required",
    },
    { name: "Ctrl+Escape is a combination", presses: [["Escape", { ctrl: true, key: "Escape" }]], shown: "Ctrl + Escape", error: null },
    {
      name: "the modifiers are ordered Ctrl, Alt, Shift, Super",
      presses: [["KeyP", { meta: true, shift: true, alt: true, ctrl: true }]],
      shown: "Ctrl + Alt + Shift + Super + P",
      error: null,
    },
  ] as const)("$name", async ({ presses, shown, error }) => {
    settingsBridge();
    await renderSettings({ initialTab: "dictation" });
    fireEvent.click(button("Change"));
    for (const [code, mods] of presses) key(code, mods as Parameters<typeof key>[1]);
    expect(captureBox().textContent).toBe(shown);
    if (error === null) expect(screen.queryByRole("alert")).toBeNull();
    else expect(screen.getByRole("alert").textContent).toBe(error);
    expect(screen.getByRole("button", { name: "Cancel" })).toBeTruthy();
  });

  it("shows a refused save and keeps capturing; Cancel ends it", async () => {
    const bridge = settingsBridge();
    const refusal = "Hotkey error: Failed to register 'Ctrl+Alt+K': taken. Old hotkey restored.";
    bridge.reject("set_hotkey", refusal);
    const { props } = await renderSettings({ initialTab: "dictation" });
    fireEvent.click(button("Change"));
    key("KeyK", { ctrl: true, alt: true });
    fireEvent.click(button("Save"));
    await act(() => settle());
    expect(screen.getByRole("alert").textContent).toBe(refusal);
    expect(props.onHotkeyChanged).not.toHaveBeenCalled();
    expect(captureBox().textContent).toBe("Ctrl + Alt + K");
    fireEvent.click(button("Cancel"));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByLabelText("Current hotkey").textContent).toBe("Ctrl + Shift + Space");
    const after = key("KeyL", { ctrl: true });
    expect(after.defaultPrevented).toBe(false);
  });
});

describe("the dictation test box", () => {
  it("shows the hotkey, counts words and clears", async () => {
    settingsBridge();
    await renderSettings({ initialTab: "dictation", hotkey: "" });
    const box = screen.getByRole("region", { name: "Try dictation here" });
    expect(within(box).getByText("Ctrl + Shift + Space").tagName).toBe("KBD");
    const area = within(box).getByRole("textbox") as HTMLTextAreaElement;
    expect(area.placeholder).toBe("Click here, then press your hotkey");
    fireEvent.focus(area);
    expect(area.placeholder).toBe("Press your hotkey and speak…");
    fireEvent.change(area, { target: { value: "  hello there\n general  kenobi " } });
    expect(within(box).getByText("4 words transcribed")).toBeTruthy();
    fireEvent.click(within(box).getByRole("button", { name: "Clear" }));
    expect(area.value).toBe("");
    expect(within(box).queryByText(/words transcribed/)).toBeNull();
  });
});

describe("the microphone", () => {
  const select = () => screen.getByRole("combobox", { name: "Microphone" }) as HTMLSelectElement;

  it("lists the system default once, naming the default device, then the other devices", async () => {
    settingsBridge({ get_selected_audio_device: "USB Mic" });
    await renderSettings({ initialTab: "dictation" });
    expect([...select().options].map((o) => o.text)).toEqual(["Default — Built-in Microphone", "USB Mic"]);
    expect(select().value).toBe("USB Mic");
  });

  it("names the entries as the first run's microphone test does", async () => {
    // As a laptop's list arrives (the first run's test has the same case).
    settingsBridge({
      get_audio_devices: [
        { name: "HDA Intel PCH: ALC3246 Analog (hw:0,0)", is_default: true, label: "HDA Intel PCH: ALC3246 Analog" },
        { name: "Blue Snowball: USB Audio (hw:1,0)", is_default: false, label: "Blue Snowball: USB Audio" },
      ],
      get_selected_audio_device: null,
    });
    await renderSettings({ initialTab: "dictation" });
    expect([...select().options].map((o) => [o.value, o.text])).toEqual([
      ["", "Default — HDA Intel PCH: ALC3246 Analog"],
      ["Blue Snowball: USB Audio (hw:1,0)", "Blue Snowball: USB Audio"],
    ]);
    expect(select().value).toBe("");
  });

  it("shows each device by its readable name and chooses it by its name", async () => {
    const bridge = settingsBridge({
      get_audio_devices: [
        { name: "HDA Intel PCH: ALC3246 Analog (hw:0,0)", is_default: false, label: "HDA Intel PCH: ALC3246 Analog" },
        { name: "pulse", is_default: false, label: "PulseAudio" },
      ],
      get_selected_audio_device: "pulse",
    });
    await renderSettings({ initialTab: "dictation" });
    expect([...select().options].map((o) => o.text)).toEqual([
      "Default microphone",
      "HDA Intel PCH: ALC3246 Analog",
      "PulseAudio",
    ]);
    expect(select().value).toBe("pulse");
    fireEvent.change(select(), { target: { value: "HDA Intel PCH: ALC3246 Analog (hw:0,0)" } });
    expect(bridge.callsOf("set_selected_audio_device")).toEqual([
      { cmd: "set_selected_audio_device", args: { deviceName: "HDA Intel PCH: ALC3246 Analog (hw:0,0)" } },
    ]);
  });

  it.each([
    { choose: "USB Mic", sent: "USB Mic" },
    { choose: "", sent: null },
  ])("choosing $choose sends $sent", async ({ choose, sent }) => {
    const bridge = settingsBridge({ get_selected_audio_device: "Built-in Microphone" });
    await renderSettings({ initialTab: "dictation" });
    fireEvent.change(select(), { target: { value: choose } });
    expect(select().value).toBe(choose);
    expect(bridge.callsOf("set_selected_audio_device")).toEqual([
      { cmd: "set_selected_audio_device", args: { deviceName: sent } },
    ]);
  });

  it("goes back to the saved choice and says so when the choice is refused", async () => {
    const bridge = settingsBridge({ get_selected_audio_device: "Built-in Microphone" });
    bridge.reject("set_selected_audio_device", "Settings error: disk full");
    await renderSettings({ initialTab: "dictation" });
    fireEvent.change(select(), { target: { value: "USB Mic" } });
    await act(() => settle());
    expect(select().value).toBe("Built-in Microphone");
    expect(screen.getByRole("alert").textContent).toBe("Couldn't save the microphone: Settings error: disk full");
    expect(logged("Failed to save selected audio device:")).toBe(true);
  });
});

describe("delivery overrides", () => {
  const rows = () =>
    within(screen.getByRole("list", { name: "Delivery overrides" }))
      .getAllByRole("listitem")
      .map((li) => li.textContent);

  it("adds a name as the delivery matches it, replacing its row at the end", async () => {
    const bridge = settingsBridge({
      get_paste_overrides: [
        { exe: "slack", method: "type" },
        { exe: "code", method: "type" },
      ],
    });
    await renderSettings({ initialTab: "dictation" });
    const field = screen.getByRole("textbox", { name: "App name" }) as HTMLInputElement;
    expect((button("Add") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(field, { target: { value: "  Slack " } });
    fireEvent.change(screen.getByRole("combobox", { name: "Delivery method" }), { target: { value: "paste" } });
    fireEvent.submit(field.form!);
    expect(field.value).toBe("");
    expect(rows()).toEqual(["codeTypeRemove", "slackPasteRemove"]);
    expect(bridge.callsOf("set_paste_overrides")).toEqual([
      {
        cmd: "set_paste_overrides",
        args: {
          overrides: [
            { exe: "code", method: "type" },
            { exe: "slack", method: "paste" },
          ],
        },
      },
    ]);
  });

  it("removes a row and restores the list when the save is refused", async () => {
    const bridge = settingsBridge({
      get_paste_overrides: [
        { exe: "slack", method: "type" },
        { exe: "code", method: "paste" },
      ],
    });
    bridge.reject("set_paste_overrides", "Settings error: disk full");
    await renderSettings({ initialTab: "dictation" });
    fireEvent.click(button("Remove override for slack"));
    expect(rows()).toEqual(["codePasteRemove"]);
    expect(bridge.callsOf("set_paste_overrides")[0].args).toEqual({ overrides: [{ exe: "code", method: "paste" }] });
    await act(() => settle());
    expect(rows()).toEqual(["slackTypeRemove", "codePasteRemove"]);
    expect(logged("Failed to save paste overrides:")).toBe(true);
  });
});

describe("the language picker", () => {
  const picker = () => screen.getByRole("combobox", { name: "Speech language" }) as HTMLInputElement;
  // The picker's own list (the engine's drop-down on the same tab has options too).
  const options = () =>
    within(screen.getByRole("listbox")).getAllByRole("option").map((o) => o.textContent);

  it("shows the language closed, filters open and sends a new choice", async () => {
    settingsBridge();
    const { props } = await renderSettings({ initialTab: "speech", language: "de" });
    expect(picker().value).toBe("German");
    expect(picker().placeholder).toBe("");
    fireEvent.focus(picker());
    expect(picker().value).toBe("");
    expect(picker().placeholder).toBe("Type to filter 100 languages…");
    fireEvent.change(picker(), { target: { value: "det" } });
    expect(options()[0]).toContain("Auto-detect");
    fireEvent.change(picker(), { target: { value: "ital" } });
    expect(options()).toEqual(["ItalianItaliano"]);
    fireEvent.click(screen.getByRole("option", { name: /Italian/ }));
    expect(props.onLanguageChange).toHaveBeenCalledWith("it");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it.each([
    { filter: "deutsch", picked: "de" },
    { filter: "auto", picked: "auto" },
    { filter: "ital", picked: "it" },
    { filter: "ge", picked: null },
    { filter: "qqq", picked: null },
  ])("Enter after $filter picks $picked, the one entry left", async ({ filter, picked }) => {
    settingsBridge();
    const { props } = await renderSettings({ initialTab: "speech", language: "en" });
    fireEvent.focus(picker());
    fireEvent.change(picker(), { target: { value: filter } });
    fireEvent.keyDown(picker(), { key: "Enter" });
    if (picked === null) {
      expect(props.onLanguageChange).not.toHaveBeenCalled();
      expect(screen.getByRole("listbox")).toBeTruthy();
    } else {
      expect(props.onLanguageChange).toHaveBeenCalledWith(picked);
      expect(screen.queryByRole("listbox")).toBeNull();
    }
  });

  it("says when nothing matches, and closes on Escape or a press outside", async () => {
    settingsBridge();
    const { props } = await renderSettings({ initialTab: "speech", language: "auto" });
    expect(picker().value).toBe("Auto-detect");
    fireEvent.change(picker(), { target: { value: "qqq" } });
    expect(screen.getByRole("listbox").textContent).toBe('No languages match "qqq"');
    fireEvent.keyDown(picker(), { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(picker().value).toBe("Auto-detect");
    fireEvent.focus(picker());
    expect(screen.getByRole("listbox")).toBeTruthy();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("listbox")).toBeNull();
    fireEvent.focus(picker());
    fireEvent.click(screen.getByRole("option", { name: /Auto-detect/ }));
    expect(props.onLanguageChange).not.toHaveBeenCalled();
  });

});

describe("the GPU card and the models follow where the engine runs", () => {
  it.each([
    { flag: false, backend: "CPU", label: "CPU only", text: /^All transcription runs on CPU/ },
    { flag: true, backend: "CPU", label: "GPU on — running on CPU", text: /^No usable GPU was found, so transcription runs on the CPU/ },
    { flag: true, backend: "Vulkan", label: "GPU enabled (Vulkan)", text: /^Uses Vulkan for faster transcription/ },
    { flag: true, backend: null, label: "GPU enabled", text: /^Uses the GPU for faster transcription when a usable one is found/ },
  ])("GPU $flag on backend $backend: $label", ({ flag, backend, label, text }) => {
    const texts = gpuTexts("Whisper", flag, backend);
    expect(texts.label).toBe(label);
    expect(texts.text).toMatch(text);
  });

  it.each([
    { place: "gpu", backend: "Vulkan", warns: false, gpuBadge: true },
    { place: "cpu", backend: "CPU", warns: true, gpuBadge: false },
    { place: "unknown", backend: null, warns: false, gpuBadge: true },
  ])("with the GPU on and the engine on $place: a large model asks first: $warns", async ({ backend, warns, gpuBadge }) => {
    const bridge = settingsBridge({
      get_use_gpu: true,
      get_gpu_status: { gpu_enabled: backend !== null, backend, flash_attn: false, cpu_fallback: backend === "CPU" },
    });
    await renderSettings({ initialTab: "speech", models: catalogue({ active: "BaseEn" }) });
    const medium = screen.getByRole("listitem", { name: "Medium English" });
    expect(within(medium).queryByText("Recommended for GPU") !== null).toBe(gpuBadge);
    fireEvent.click(button("Download Medium English"));
    await act(() => settle());
    expect(screen.queryByRole("dialog", { name: "Large model without GPU" }) !== null).toBe(warns);
    expect(bridge.callsOf("download_model").length).toBe(warns ? 0 : 1);
  });

  it("turning the GPU on reads again where the engine runs", async () => {
    const bridge = settingsBridge({
      get_use_gpu: false,
      get_gpu_status: { gpu_enabled: false, backend: "CPU", flash_attn: false, cpu_fallback: false },
    });
    await renderSettings({ initialTab: "speech" });
    const reads = bridge.callsOf("get_gpu_status").length;
    fireEvent.click(button(/^CPU only/));
    await act(() => settle(10));
    expect(bridge.callsOf("get_gpu_status").length).toBe(reads + 1);
    expect(button(/^GPU on — running on CPU/).getAttribute("aria-pressed")).toBe("true");
  });

  it("hides the language card for the second engine and shows its GPU flag", async () => {
    settingsBridge({ get_parakeet_use_gpu: true });
    await renderSettings({ initialTab: "speech", asrEngine: "Parakeet" });
    expect(screen.queryByRole("combobox", { name: "Speech language" })).toBeNull();
    expect(screen.getByRole("region", { name: "GPU Acceleration (Parakeet)" })).toBeTruthy();
    expect(button(/^GPU enabled/).getAttribute("aria-pressed")).toBe("true");
  });
});

describe("the provider and its key", () => {
  const keyField = () => screen.getByLabelText("OpenAI API key") as HTMLInputElement;

  it("chooses a provider, saves a trimmed key write-only and empties the field", async () => {
    const bridge = settingsBridge();
    await renderSettings({ initialTab: "ai" });
    fireEvent.change(screen.getByRole("combobox", { name: "Post-processing provider" }), { target: { value: "openai" } });
    await act(() => settle());
    expect(bridge.callsOf("set_active_provider")).toEqual([{ cmd: "set_active_provider", args: { provider: "openai" } }]);
    expect(screen.getByText("Process via OpenAI API (uses your API key)")).toBeTruthy();
    expect(keyField().type).toBe("password");
    expect(keyField().placeholder).toBe("Enter OpenAI API key");
    fireEvent.change(keyField(), { target: { value: "  sk-test-123  " } });
    bridge.respond("get_provider_has_key", true);
    fireEvent.submit(keyField().form!);
    await act(() => settle(10));
    expect(bridge.callsOf("set_provider_api_key")).toEqual([
      { cmd: "set_provider_api_key", args: { provider: "openai", apiKey: "sk-test-123" } },
    ]);
    expect(screen.getByText("API key configured")).toBeTruthy();
    expect(screen.queryByLabelText("OpenAI API key")).toBeNull();
    expect(document.body.innerHTML).not.toContain("sk-test-123");
    expect(screen.getByText("Stored securely in your OS keyring. Never sent anywhere except OpenAI.")).toBeTruthy();
  });

  it("keeps a refused key in the field and never logs it", async () => {
    const bridge = settingsBridge();
    useProviderStore.setState({ activeProvider: "anthropic" });
    bridge.respond("get_active_provider", "anthropic");
    bridge.reject("set_provider_api_key", "Keyring error: locked");
    await renderSettings({ initialTab: "ai" });
    const field = screen.getByLabelText("Anthropic API key") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "sk-ant-secret" } });
    fireEvent.submit(field.form!);
    await act(() => settle(10));
    expect(field.value).toBe("sk-ant-secret");
    expect(logged("[Settings] Failed to save API key:")).toBe(true);
    expect(JSON.stringify(consoleError.mock.calls)).not.toContain("sk-ant-secret");
    expect(localStorage.length).toBe(0);
  });

  it("removes a stored key, falling back to no provider", async () => {
    const bridge = settingsBridge({ get_provider_has_key: true });
    useProviderStore.setState({ activeProvider: "openai" });
    await renderSettings({ initialTab: "ai" });
    await act(() => settle(10));
    bridge.respond("get_provider_has_key", false);
    fireEvent.click(button("Remove"));
    await act(() => settle(10));
    expect(bridge.callsOf("delete_provider_api_key")).toEqual([
      { cmd: "delete_provider_api_key", args: { provider: "openai" } },
    ]);
    expect(bridge.callsOf("set_active_provider").at(-1)?.args).toEqual({ provider: "none" });
    expect(screen.getByText("Select a provider above to enable AI processing.")).toBeTruthy();
  });

  it("empties the key field when the provider changes", async () => {
    settingsBridge();
    useProviderStore.setState({ activeProvider: "openai" });
    await renderSettings({ initialTab: "ai" });
    fireEvent.change(keyField(), { target: { value: "sk-half-typed" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Post-processing provider" }), {
      target: { value: "anthropic" },
    });
    await act(() => settle());
    fireEvent.change(screen.getByRole("combobox", { name: "Post-processing provider" }), { target: { value: "openai" } });
    await act(() => settle());
    expect(keyField().value).toBe("");
  });

  it("Manage styles opens the modes view", async () => {
    settingsBridge();
    const { props } = await renderSettings({ initialTab: "ai" });
    fireEvent.click(button("Manage styles"));
    expect(props.onNavigateModes).toHaveBeenCalled();
  });
});
