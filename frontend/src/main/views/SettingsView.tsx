// The "settings" view. A placeholder until the view itself is built: it
// offers the theme switch of the General tab and the model management of the
// Speech & Models tab (engine, multilingual banner, models).

import { Moon, Sun } from "lucide-react";
import { useEffect, useState } from "react";
import * as api from "../../lib/api";
import { findLanguage } from "../../lib/tables/languages";
import type { AsrEngineKind, ModelInfo } from "../../lib/types";
import { EngineSelector } from "../models/EngineSelector";
import { ModelManager } from "../models/ModelManager";
import { MultilingualDownloadBanner } from "../models/MultilingualDownloadBanner";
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

export function SettingsView(props: SettingsViewProps) {
  const { theme, onToggleTheme } = props;
  const dark = theme === "dark";
  return (
    <section aria-label="Settings" className="h-full overflow-y-auto p-6">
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
      <SpeechAndModels {...props} />
    </section>
  );
}

function SpeechAndModels({ models, onModelsChanged, asrEngine, onAsrEngineChange, language }: SettingsViewProps) {
  const [useGpu, setUseGpu] = useState(true);
  useEffect(() => {
    api.getUseGpu().then(setUseGpu, (e) => console.error("Failed to load GPU setting:", e));
  }, []);
  const active = models.find((m) => m.active);
  const whisper = asrEngine === "Whisper";
  return (
    <div className="mt-4 flex max-w-xl flex-col gap-4">
      <div className="surface rounded-xl p-4">
        <EngineSelector engine={asrEngine} onEngineChange={onAsrEngineChange} onWhisperModelsChanged={onModelsChanged} />
      </div>
      {whisper && language !== "en" && active?.english_only && (
        <MultilingualDownloadBanner
          activeModel={active}
          models={models}
          onModelsChanged={onModelsChanged}
          isAuto={language === "auto"}
          languageLabel={findLanguage(language)?.label ?? language}
        />
      )}
      {whisper && (
        <div className="surface rounded-xl p-4">
          <ModelManager models={models} onModelsChanged={onModelsChanged} embedded useGpu={useGpu} language={language} />
        </div>
      )}
    </div>
  );
}
