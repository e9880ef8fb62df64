import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { useModelsStore } from "../../../src/lib/stores/modelsStore";
import type { SettingsTabId } from "../../../src/main/viewIds";
import { catalogue } from "../../fixtures/models";
import { deferred, settle } from "../support/mockBridge";
import { renderSettings, settingsBridge } from "../support/settingsView";

afterEach(() => cleanup());

let consoleError: MockInstance<typeof console.error>;
beforeEach(() => {
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});

// The store's own read for a screen just shown (the helper seeds a spy in its place).
const refreshShown = useModelsStore.getState().refreshShown;

const button = (label: string) => screen.getByRole("button", { name: new RegExp(`^${label}`) });
const logged = (text: string) => consoleError.mock.calls.some((call) => call[0] === text);

describe("the tabs", () => {
  it("lists the six tabs in order and opens General", async () => {
    settingsBridge();
    await renderSettings();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Settings");
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual([
      "General",
      "Dictation",
      "Speech & Models",
      "AI Cleanup",
      "Pill",
      "Account & About",
    ]);
    expect(screen.getByRole("tab", { name: "General" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByRole("region", { name: "Theme" })).toBeTruthy();
  });

  it.each<{ tab: SettingsTabId; card: string }>([
    { tab: "general", card: "Launch at Startup" },
    { tab: "dictation", card: "Recording Mode" },
    { tab: "speech", card: "Speech Language" },
    { tab: "ai", card: "Post-Processing Provider" },
    { tab: "pill", card: "Idle Pill Style" },
    { tab: "about", card: "Updates" },
  ])("opens $tab when the frame asks for it", async ({ tab, card }) => {
    settingsBridge();
    const { rerender, props } = await renderSettings();
    const { SettingsView } = await import("../../../src/main/views/SettingsView");
    rerender(<SettingsView {...props} initialTab={tab} />);
    await act(() => settle(20));
    expect(screen.getByRole("region", { name: card })).toBeTruthy();
  });

  it("shows the engine choice and the models on the Speech & Models tab", async () => {
    settingsBridge();
    await renderSettings({ initialTab: "speech", models: catalogue({ active: "BaseEn", downloaded: ["TinyEn"] }) });
    expect(screen.getByRole("region", { name: "Speech recognition engine" })).toBeTruthy();
    const models = screen.getByRole("region", { name: "Speech Models" });
    expect(within(models).getByRole("img", { name: "Active model" })).toBeTruthy();
    expect(within(models).getByRole("button", { name: "Use Tiny English" })).toBeTruthy();
    expect(within(models).getByRole("button", { name: "Download Small English" })).toBeTruthy();
  });

  it("reads the models again each time Speech & Models is shown: a model put on disk meanwhile is listed", async () => {
    const bridge = settingsBridge({
      get_available_models: catalogue({ active: "BaseEn" }),
      get_available_parakeet_models: [],
      get_current_model: "Base English",
      get_asr_engine: "Whisper",
    });
    await renderSettings({ initialTab: "speech", models: catalogue({ active: "BaseEn" }), onModelsShown: refreshShown });
    const models = () => screen.getByRole("region", { name: "Speech Models" });
    expect(within(models()).getByRole("button", { name: "Download Tiny English" })).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "General" }));
    bridge.respond("get_available_models", catalogue({ active: "BaseEn", downloaded: ["TinyEn"] }));
    fireEvent.click(screen.getByRole("tab", { name: "Speech & Models" }));
    await act(() => settle(20));
    expect(within(models()).getByRole("button", { name: "Use Tiny English" })).toBeTruthy();
    expect(within(models()).queryByRole("button", { name: "Download Tiny English" })).toBeNull();
  });

  it("switches tabs on a click", async () => {
    settingsBridge();
    await renderSettings();
    fireEvent.click(screen.getByRole("tab", { name: "Pill" }));
    await act(() => settle(20));
    expect(screen.getByRole("tab", { name: "Pill" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByRole("region", { name: "Pill Visibility" })).toBeTruthy();
  });

  it("tells the frame of the tab opened, which a view mounted anew opens again", async () => {
    settingsBridge();
    const onTabChange = vi.fn();
    const { unmount, props } = await renderSettings({ onTabChange });
    fireEvent.click(screen.getByRole("tab", { name: "Speech & Models" }));
    expect(onTabChange).toHaveBeenLastCalledWith("speech");
    unmount();
    await renderSettings({ ...props, initialTab: onTabChange.mock.lastCall![0] });
    expect(screen.getByRole("tab", { name: "Speech & Models" }).getAttribute("aria-selected")).toBe("true");
  });
});

interface ToggleCase {
  name: string;
  tab: SettingsTabId;
  before: string;
  command: string;
  args: Record<string, unknown> | undefined;
  after: string;
  failure: string;
  engine?: "Whisper" | "Parakeet";
}

const TOGGLES: ToggleCase[] = [
  {
    name: "start at login",
    tab: "general",
    before: "Disabled",
    command: "plugin:autostart|enable",
    args: undefined,
    after: "Enabled",
    failure: "Failed to toggle autostart:",
  },
  {
    name: "live typing",
    tab: "dictation",
    before: "Live typing off",
    command: "set_live_typing",
    args: { enabled: true },
    after: "Live typing on",
    failure: "Failed to toggle live typing:",
  },
  {
    name: "sound cues",
    tab: "dictation",
    before: "Sound cues off",
    command: "set_sound_cues",
    args: { enabled: true },
    after: "Sound cues on",
    failure: "Failed to toggle sound cues:",
  },
  {
    name: "voice commands",
    tab: "dictation",
    before: "Voice commands off",
    command: "set_voice_commands",
    args: { enabled: true },
    after: "Voice commands on",
    failure: "Failed to toggle voice commands:",
  },
  {
    name: "the Whisper GPU",
    tab: "speech",
    before: "GPU on — running on CPU",
    command: "set_use_gpu",
    args: { enabled: false },
    after: "CPU only",
    failure: "Failed to set Whisper GPU:",
  },
  {
    name: "the Parakeet GPU",
    tab: "speech",
    engine: "Parakeet",
    before: "CPU only",
    command: "set_parakeet_use_gpu",
    args: { enabled: true },
    after: "GPU enabled",
    failure: "Failed to set Parakeet GPU:",
  },
  {
    name: "pill visibility",
    tab: "pill",
    before: "Always visible",
    command: "set_hide_pill_when_idle",
    args: { enabled: true },
    after: "Only while dictating",
    failure: "Failed to toggle hide-pill-when-idle:",
  },
];

describe("on/off settings", () => {
  it.each(TOGGLES)("$name: shows the change at once and sends $command", async (c) => {
    const bridge = settingsBridge();
    const answer = deferred();
    bridge.respond(c.command, () => answer.promise);
    await renderSettings({ initialTab: c.tab, asrEngine: c.engine ?? "Whisper" });
    fireEvent.click(button(c.before));
    expect(button(c.after).getAttribute("aria-pressed")).toBe(String(c.args?.enabled ?? true));
    expect(bridge.callsOf(c.command)).toEqual([{ cmd: c.command, args: c.args }]);
    await act(async () => {
      answer.resolve(null);
      await settle();
    });
    expect(button(c.after)).toBeTruthy();
  });

  it.each(TOGGLES)("$name: goes back and logs when refused", async (c) => {
    const bridge = settingsBridge();
    bridge.reject(c.command, "Settings error: disk full");
    await renderSettings({ initialTab: c.tab, asrEngine: c.engine ?? "Whisper" });
    fireEvent.click(button(c.before));
    await act(() => settle(10));
    expect(button(c.before)).toBeTruthy();
    expect(logged(c.failure)).toBe(true);
  });

  it("a Whisper GPU change forgets the dropped engine's backend line and shows what the native side says now", async () => {
    const bridge = settingsBridge({ get_gpu_status: { gpu_enabled: true, backend: "CPU", flash_attn: true, cpu_fallback: false } });
    await renderSettings({ initialTab: "speech" });
    expect(screen.getByText("Backend: CPU | Flash Attention: On")).toBeTruthy();
    // The engine is gone; without one the native side knows only where one would run.
    bridge.respond("get_gpu_status", { gpu_enabled: false, backend: null, flash_attn: false, cpu_fallback: false });
    fireEvent.click(button("GPU on — running on CPU"));
    await act(() => settle(10));
    expect(screen.queryByText(/^Backend:/)).toBeNull();
    expect(button("CPU only")).toBeTruthy();
  });

  it("the recording mode changes only once accepted, and not when refused", async () => {
    const bridge = settingsBridge();
    const answer = deferred();
    bridge.respond("set_recording_mode", () => answer.promise);
    await renderSettings({ initialTab: "dictation" });
    fireEvent.click(button("Toggle"));
    expect(bridge.callsOf("set_recording_mode")).toEqual([{ cmd: "set_recording_mode", args: { mode: "push_to_talk" } }]);
    expect(button("Toggle")).toBeTruthy();
    await act(async () => {
      answer.resolve(null);
      await settle();
    });
    expect(screen.getByText("Hold the hotkey to record, release to transcribe.")).toBeTruthy();

    bridge.reject("set_recording_mode", "Settings error: disk full");
    fireEvent.click(button("Push to talk"));
    await act(() => settle(10));
    expect(button("Push to talk")).toBeTruthy();
    expect(logged("Failed to set recording mode:")).toBe(true);
  });

  it("the idle pill style shows the choice at once and goes back when refused", async () => {
    const bridge = settingsBridge();
    bridge.reject("set_pill_idle_style", "Settings error: disk full");
    await renderSettings({ initialTab: "pill" });
    const orb = screen.getByRole("radio", { name: /^Orb only/ });
    fireEvent.click(orb);
    expect(orb.getAttribute("aria-checked")).toBe("true");
    expect(bridge.callsOf("set_pill_idle_style")).toEqual([{ cmd: "set_pill_idle_style", args: { style: "orb" } }]);
    await act(() => settle(10));
    expect(orb.getAttribute("aria-checked")).toBe("false");
    expect(screen.getByRole("radio", { name: /^Logo & name/ }).getAttribute("aria-checked")).toBe("true");
    expect(logged("Failed to set pill idle style:")).toBe(true);
  });

  it("keeps the newer choice when an older one is refused late", async () => {
    const bridge = settingsBridge();
    const first = deferred();
    let calls = 0;
    bridge.respond("set_live_typing", () => (++calls === 1 ? first.promise : null));
    await renderSettings({ initialTab: "dictation" });
    fireEvent.click(button("Live typing off"));
    fireEvent.click(button("Live typing on"));
    await act(() => settle());
    await act(async () => {
      first.reject("late refusal");
      await settle();
    });
    expect(button("Live typing off")).toBeTruthy();
    expect(bridge.callsOf("set_live_typing").map((c) => c.args)).toEqual([{ enabled: true }, { enabled: false }]);
  });
});

describe("the frame's settings", () => {
  it.each([
    { label: "Dark", handler: "onToggleTheme" },
    { label: "Auto-paste at cursor", handler: "onToggleAutoPaste" },
  ] as const)("$label calls $handler", async ({ label, handler }) => {
    settingsBridge();
    const { props } = await renderSettings();
    fireEvent.click(button(label));
    expect(props[handler]).toHaveBeenCalledTimes(1);
  });

  it.each([
    { theme: "light" as const, autoPaste: false, labels: ["Light", "Copy to clipboard only"] },
    { theme: "dark" as const, autoPaste: true, labels: ["Dark", "Auto-paste at cursor"] },
  ])("shows theme $theme and auto-paste $autoPaste", async ({ theme, autoPaste, labels }) => {
    settingsBridge();
    await renderSettings({ theme, autoPaste });
    for (const label of labels) expect(button(label)).toBeTruthy();
    if (!autoPaste) expect(screen.getByText(/Paste manually with Ctrl\+V/)).toBeTruthy();
  });
});

describe("reads at mount", () => {
  it.each([
    { tab: "general", command: "plugin:autostart|is_enabled", failure: "Failed to check autostart:", shown: "Disabled" },
    { tab: "dictation", command: "get_recording_mode", failure: "Failed to load recording mode:", shown: "Toggle" },
    { tab: "dictation", command: "get_live_typing", failure: "Failed to read live-typing setting:", shown: "Live typing off" },
    { tab: "dictation", command: "get_sound_cues", failure: "Failed to read sound-cues setting:", shown: "Sound cues off" },
    { tab: "dictation", command: "get_voice_commands", failure: "Failed to read voice-commands setting:", shown: "Voice commands off" },
    { tab: "dictation", command: "get_audio_devices", failure: "Failed to load audio devices:", shown: null },
    { tab: "dictation", command: "get_selected_audio_device", failure: "Failed to load selected audio device:", shown: null },
    { tab: "dictation", command: "get_paste_overrides", failure: "Failed to read paste overrides:", shown: null },
    { tab: "speech", command: "get_use_gpu", failure: "Failed to load Whisper GPU setting:", shown: "GPU on — running on CPU" },
    { tab: "speech", command: "get_parakeet_use_gpu", failure: "Failed to load Parakeet GPU setting:", shown: null },
    { tab: "speech", command: "get_gpu_status", failure: "Failed to load GPU status:", shown: null },
    { tab: "pill", command: "get_hide_pill_when_idle", failure: "Failed to read hide-pill setting:", shown: "Always visible" },
    { tab: "pill", command: "get_pill_idle_style", failure: "Failed to read pill idle style:", shown: null },
    { tab: "about", command: "plugin:app|version", failure: "Failed to get app version:", shown: null },
  ] as const)("a failed $command is logged and the control keeps its start value", async ({ tab, command, failure, shown }) => {
    const bridge = settingsBridge();
    bridge.reject(command, "Settings error: unreadable");
    await renderSettings({ initialTab: tab });
    expect(logged(failure)).toBe(true);
    if (shown !== null) expect(button(shown)).toBeTruthy();
  });

  it.each([
    { tab: "general", command: "plugin:autostart|is_enabled", answer: true, shown: "Enabled" },
    { tab: "dictation", command: "get_recording_mode", answer: "push_to_talk", shown: "Push to talk" },
    { tab: "dictation", command: "get_live_typing", answer: true, shown: "Live typing on" },
    { tab: "dictation", command: "get_sound_cues", answer: true, shown: "Sound cues on" },
    { tab: "dictation", command: "get_voice_commands", answer: true, shown: "Voice commands on" },
    { tab: "speech", command: "get_use_gpu", answer: false, shown: "CPU only" },
    { tab: "pill", command: "get_hide_pill_when_idle", answer: true, shown: "Only while dictating" },
  ] as const)("shows what $command answers", async ({ tab, command, answer, shown }) => {
    settingsBridge({ [command]: answer });
    await renderSettings({ initialTab: tab });
    expect(button(shown)).toBeTruthy();
  });
});
