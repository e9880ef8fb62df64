// Rendering the Settings view for a test: every property given and the
// frame's settings seeded in the stores (spies for the handlers), answers for
// the reads the tabs make, and a mock bridge.

import { act, render } from "@testing-library/react";
import { vi } from "vitest";
import { useModelsStore } from "../../../src/lib/stores/modelsStore";
import { SETTINGS_AT_START, useSettingsStore } from "../../../src/lib/stores/settingsStore";
import type { AsrEngineKind, ModelInfo } from "../../../src/lib/types";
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

/** The view's properties and what the view reads from the stores. */
export interface SettingsSetup extends SettingsViewProps {
  models: ModelInfo[];
  onModelsChanged: () => Promise<void>;
  /** the models store's read for a screen just shown */
  onModelsShown: () => Promise<void>;
  autoPaste: boolean;
  onToggleAutoPaste: () => void;
  hotkey: string;
  onHotkeyChanged: (hotkey: string) => void;
  asrEngine: AsrEngineKind;
  onAsrEngineChange: (engine: AsrEngineKind) => void;
  language: string;
  onLanguageChange: (code: string) => Promise<void>;
}

export function settingsProps(overrides: Partial<SettingsSetup> = {}): SettingsSetup {
  return {
    models: [],
    onModelsChanged: vi.fn(async () => {}),
    onModelsShown: vi.fn(async () => {}),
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

/** Puts the setup's settings, models and spies in the stores the view reads. */
export function seedSettingsStores(setup: SettingsSetup) {
  useSettingsStore.setState({
    ...SETTINGS_AT_START,
    autoPaste: setup.autoPaste,
    toggleAutoPaste: setup.onToggleAutoPaste,
    hotkey: setup.hotkey,
    hotkeySaved: setup.onHotkeyChanged,
    language: setup.language,
    changeLanguage: setup.onLanguageChange,
  });
  useModelsStore.setState({
    models: setup.models,
    reload: setup.onModelsChanged,
    refreshShown: setup.onModelsShown,
    engine: setup.asrEngine,
    setEngine: setup.onAsrEngineChange,
  });
}

export async function renderSettings(overrides: Partial<SettingsSetup> = {}) {
  const props = settingsProps(overrides);
  seedSettingsStores(props);
  const view = render(<SettingsView {...props} />);
  await act(() => settle(20));
  return { ...view, props };
}
