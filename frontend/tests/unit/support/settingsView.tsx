// Rendering the Settings view for a test: every property given (spies for
// the handlers), answers for the reads the tabs make, and a mock bridge.

import { act, render } from "@testing-library/react";
import { vi } from "vitest";
import { SettingsView, type SettingsViewProps } from "../../../src/main/views/SettingsView";
import { SETTINGS_TAB_READS } from "../../fixtures/settingsView";
import { installMockBridge, settle, type MockBridge } from "./mockBridge";

/** What the native side answers for each read unless a test says otherwise. */
export const DEFAULT_ANSWERS: Record<string, unknown> = {
  ...SETTINGS_TAB_READS,
  get_user_token_status: null,
  get_provider_has_key: false,
  get_active_provider: "none",
  get_update_status: { status: "idle" },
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
