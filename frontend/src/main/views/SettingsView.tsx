// The "settings" view. A placeholder until the view itself is built: it
// offers the theme switch of the General tab.

import { Moon, Sun } from "lucide-react";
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

export function SettingsView({ theme, onToggleTheme }: SettingsViewProps) {
  const dark = theme === "dark";
  return (
    <section aria-label="Settings" className="p-6">
      <h1 className="text-xl font-semibold">Settings</h1>
      <div className="surface mt-4 max-w-md rounded-xl p-4">
        <p className="mb-2 text-[11px] font-semibold tracking-wide text-foreground-muted uppercase">Theme</p>
        <button
          type="button"
          onClick={onToggleTheme}
          className="flex w-full items-center gap-3 rounded-lg px-3 py-2 text-sm hover:bg-background-hover"
        >
          {dark ? <Moon size={16} aria-hidden="true" /> : <Sun size={16} aria-hidden="true" />}
          <span className="flex-1 text-left">{dark ? "Dark" : "Light"}</span>
          <span className="text-xs text-foreground-muted">{dark ? "Click to switch to Light" : "Click to switch to Dark"}</span>
        </button>
      </div>
    </section>
  );
}
