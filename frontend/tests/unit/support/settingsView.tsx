// Rendering the Settings view for a test: every property given (spies for
// the handlers), answers for the reads the tabs make, and a mock bridge.

import { act, render } from "@testing-library/react";
import { vi } from "vitest";
import { SettingsView, type SettingsViewProps } from "../../../src/main/views/SettingsView";
import { installMockBridge, settle, type MockBridge } from "./mockBridge";

/** What the native side answers for each read unless a test says otherwise. */
export const DEFAULT_ANSWERS: Record<string, unknown> = {
  "plugin:app|version": "0.6.17",
  "plugin:autostart|is_enabled": false,
  get_audio_devices: [
    { name: "Built-in Microphone", is_default: true },
    { name: "USB Mic", is_default: false },
  ],
  get_selected_audio_device: null,
  get_recording_mode: "toggle",
  get_use_gpu: true,
  get_parakeet_use_gpu: false,
  get_gpu_status: { gpu_enabled: false, backend: "CPU", flash_attn: false, cpu_fallback: true },
  get_hide_pill_when_idle: false,
  get_pill_idle_style: "wordmark",
  get_paste_overrides: [],
  get_live_typing: false,
  get_sound_cues: false,
  get_voice_commands: false,
  get_user_token_status: null,
  get_provider_has_key: false,
  get_active_provider: "none",
  get_update_status: { status: "idle" },
  get_update_check_info: { last_check_at: null, interval_secs: 21600, beta: false, current_version: "0.6.17" },
};

export function settingsProps(overrides: Partial<SettingsViewProps> = {}): SettingsViewProps {
  return {
    models: [],
    onModelsChanged: vi.fn(async () => {}),
    theme: "dark",
    onToggleTheme: vi.fn(),
    autoPaste: true,
    onToggleAutoPaste: vi.fn(),
    hotkey: "Ctrl+Shift+Space",
    onHotkeyChanged: vi.fn(),
    initialTab: null,
    asrEngine: "Whisper",
    onAsrEngineChange: vi.fn(),
    language: "en",
    onLanguageChange: vi.fn(async () => {}),
    onNavigateModes: vi.fn(),
    ...overrides,
  };
}

export function settingsBridge(answers: Record<string, unknown> = {}): MockBridge {
  const bridge = installMockBridge();
  for (const [cmd, answer] of Object.entries({ ...DEFAULT_ANSWERS, ...answers })) bridge.respond(cmd, answer);
  return bridge;
}

export async function renderSettings(overrides: Partial<SettingsViewProps> = {}) {
  const props = settingsProps(overrides);
  const view = render(<SettingsView {...props} />);
  await act(() => settle(20));
  return { ...view, props };
}
