// The "settings" view: every user setting in six tabs. Each control sends
// its change to the native side at once; the view keeps nothing of its own
// (beyond the beta and streamer flags in web storage). The settings the frame
// shares come from the settings and models stores; the tabs' own settings
// are read again each time the view is mounted. Optimistic controls go back,
// and say why in the console, when the native side refuses.

import { motion } from "motion/react";
import { useEffect, useState } from "react";
import * as api from "../../lib/api";
import { useModelsStore } from "../../lib/stores/modelsStore";
import { useSettingsStore } from "../../lib/stores/settingsStore";
import type { GpuInfo } from "../../lib/types";
import { AboutTab } from "../settings/AboutTab";
import { AiTab } from "../settings/AiTab";
import { DictationTab } from "../settings/DictationTab";
import { GeneralTab } from "../settings/GeneralTab";
import { PillTab } from "../settings/PillTab";
import { SpeechTab } from "../settings/SpeechTab";
import { useAccountLink } from "../settings/useAccountLink";
import { useNativeSetting } from "../settings/useNativeSetting";
import type { SettingsTabId, Theme } from "../viewIds";

export interface SettingsViewProps {
  theme: Theme;
  onToggleTheme: () => void;
  /** the tab to open; a new value switches to it */
  initialTab: SettingsTabId | null;
  /** Told of every tab the user opens, so the frame can open it again when the view is mounted anew (the engine-loading screen replaces the layout while a model loads). */
  onTabChange?: (tab: SettingsTabId) => void;
  /** switches the frame to the "modes" view */
  onNavigateModes: () => void;
}

export const SETTINGS_TABS: { id: SettingsTabId; label: string }[] = [
  { id: "general", label: "General" },
  { id: "dictation", label: "Dictation" },
  { id: "speech", label: "Speech & Models" },
  { id: "ai", label: "AI Cleanup" },
  { id: "pill", label: "Pill" },
  { id: "about", label: "Account & About" },
];

export function SettingsView(props: SettingsViewProps) {
  const [tab, setTab] = useState<SettingsTabId>(props.initialTab ?? "general");
  useEffect(() => {
    if (props.initialTab) setTab(props.initialTab);
  }, [props.initialTab]);

  const settings = useSettingsStore();
  const models = useModelsStore();
  const link = useAccountLink();
  const [gpuStatus, setGpuStatus] = useState<GpuInfo | null>(null);
  const whisperGpu = useNativeSetting<boolean>({
    initial: true,
    load: api.getUseGpu,
    loadFailed: "Failed to load Whisper GPU setting:",
    save: async (enabled) => {
      await api.setUseGpu(enabled);
      // The native side dropped its engine: the backend it reported is gone
      // with it. Ask again: without an engine it still knows when the
      // machine has no usable GPU.
      setGpuStatus(null);
      api.getGpuStatus().then(setGpuStatus, (error: unknown) => console.error("Failed to load GPU status:", error));
    },
    saveFailed: "Failed to set Whisper GPU:",
  });
  const parakeetGpu = useNativeSetting<boolean>({
    initial: false,
    load: api.getParakeetUseGpu,
    loadFailed: "Failed to load Parakeet GPU setting:",
    save: api.setParakeetUseGpu,
    saveFailed: "Failed to set Parakeet GPU:",
  });
  useEffect(() => {
    let gone = false;
    api.getGpuStatus().then(
      (status) => !gone && setGpuStatus(status),
      (error: unknown) => console.error("Failed to load GPU status:", error),
    );
    return () => {
      gone = true;
    };
  }, []);

  return (
    <section aria-label="Settings" className="mx-auto flex max-w-3xl flex-col gap-4 p-6">
      <h1 className="text-2xl font-semibold text-foreground">Settings</h1>
      <div role="tablist" aria-label="Settings sections" className="flex gap-1 overflow-x-auto border-b border-border">
        {SETTINGS_TABS.map(({ id, label }) => (
          <button
            key={id}
            type="button"
            role="tab"
            id={`settings-tab-${id}`}
            aria-selected={tab === id}
            aria-controls="settings-panel"
            onClick={() => {
              setTab(id);
              props.onTabChange?.(id);
            }}
            className={`relative shrink-0 px-3 py-2 text-sm font-medium whitespace-nowrap ${
              tab === id ? "text-foreground" : "text-foreground-muted hover:text-foreground"
            }`}
          >
            {label}
            {tab === id && (
              <motion.span
                layoutId="settings-tab-underline"
                transition={{ type: "spring", stiffness: 420, damping: 34 }}
                className="absolute inset-x-2 -bottom-px h-0.5 rounded-full bg-primary"
              />
            )}
          </button>
        ))}
      </div>
      <div id="settings-panel" role="tabpanel" aria-labelledby={`settings-tab-${tab}`}>
        {tab === "general" && (
          <GeneralTab
            theme={props.theme}
            onToggleTheme={props.onToggleTheme}
            autoPaste={settings.autoPaste}
            onToggleAutoPaste={settings.toggleAutoPaste}
          />
        )}
        {tab === "dictation" && <DictationTab hotkey={settings.hotkey} onHotkeyChanged={settings.hotkeySaved} />}
        {tab === "speech" && (
          <SpeechTab
            models={models.models}
            onModelsChanged={models.reload}
            asrEngine={models.engine}
            onAsrEngineChange={models.setEngine}
            language={settings.language}
            onLanguageChange={settings.changeLanguage}
            whisperGpu={whisperGpu}
            parakeetGpu={parakeetGpu}
            gpuStatus={gpuStatus}
          />
        )}
        {tab === "ai" && <AiTab onNavigateModes={props.onNavigateModes} />}
        {tab === "pill" && <PillTab />}
        {tab === "about" && <AboutTab link={link} />}
      </div>
    </section>
  );
}
