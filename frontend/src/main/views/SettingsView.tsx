// The "settings" view. A placeholder until the view itself is built.

import type { AsrEngineKind, ModelInfo } from "../../lib/types";
import type { SettingsTabId, Theme } from "../viewIds";

export interface SettingsViewProps {
  /** the Whisper catalogue as last read */
  models: ModelInfo[];
  /** re-reads the Whisper models, the Parakeet models, the current model and the engine */
  onModelsChanged: () => Promise<void>;
  theme: Theme;
  onToggleTheme: () => void;
  autoPaste: boolean;
  /** flips the flag at once and saves it, flipping back on refusal */
  onToggleAutoPaste: () => void;
  /** the main hotkey as stored */
  hotkey: string;
  /** stores a newly saved hotkey in the frame */
  onHotkeyChanged: (hotkey: string) => void;
  /** the tab to open; a new value switches to it */
  initialTab: SettingsTabId | null;
  asrEngine: AsrEngineKind;
  /** stores a new engine kind in the frame */
  onAsrEngineChange: (engine: AsrEngineKind) => void;
  /** the speech language code ("en", "auto", ...) */
  language: string;
  /** sets the language at once, saves it and re-reads the recent languages and models; restores it on refusal */
  onLanguageChange: (code: string) => Promise<void>;
  /** switches the frame to the "modes" view */
  onNavigateModes: () => void;
}

export function SettingsView(_props: SettingsViewProps) {
  return (
    <section aria-label="Settings" className="p-6">
      <h1 className="text-xl font-semibold">Settings</h1>
    </section>
  );
}
