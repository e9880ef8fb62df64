// The native settings the main window's frame and several views share:
// auto-paste, the main hotkey, the speech language and the recent ones, and
// the voice switch. Read once at start-up (a failed read is logged and the
// start value stays); changed optimistically, one key at a time (see
// optimistic.ts). Runs on the page's one script thread.

import { create } from "zustand";
import * as api from "../api";
import { changeOptimistically } from "./optimistic";
import { useModelsStore } from "./modelsStore";
import { useNoticeStore } from "./noticeStore";

export interface NativeSettings {
  autoPaste: boolean;
  /** the main hotkey as stored */
  hotkey: string;
  /** the speech language code ("en", "auto", ...) */
  language: string;
  recentLanguages: string[];
  voiceEnabled: boolean;
}

export const SETTINGS_AT_START: NativeSettings = {
  autoPaste: true,
  hotkey: "Ctrl+Shift+Space",
  language: "en",
  recentLanguages: ["en"],
  voiceEnabled: true,
};

type Key = keyof NativeSettings;

/** How each setting is read, and the log text of a failed read. */
const READS: { [K in Key]: [read: () => Promise<NativeSettings[K]>, failure: string] } = {
  autoPaste: [api.getAutoPaste, "[App] Failed to load auto-paste setting:"],
  hotkey: [api.getHotkey, "[App] Failed to load hotkey setting:"],
  language: [api.getLanguage, "[App] Failed to load language:"],
  recentLanguages: [api.getRecentLanguages, "[App] Failed to load recent languages:"],
  voiceEnabled: [api.getVoiceEnabled, "[App] Failed to load voice enabled setting:"],
};

/** How the settings the page changes are saved, and the log text of a refusal. */
const SAVES = {
  autoPaste: [api.setAutoPaste, "[App] Failed to set auto-paste:"],
  language: [api.setLanguage, "[App] Failed to set language:"],
  voiceEnabled: [api.setVoiceEnabled, "[App] Failed to set voice enabled:"],
} as const satisfies { [K in Key]?: [(value: NativeSettings[K]) => Promise<unknown>, string] };

type SavedKey = keyof typeof SAVES;

export interface SettingsState extends NativeSettings {
  /** Reads every setting (the frame calls it once, at start-up). */
  load(): void;
  /** Shows the value at once and saves it; resolves with the refusal, or null once accepted. */
  change<K extends SavedKey>(key: K, value: NativeSettings[K]): Promise<unknown>;
  toggleAutoPaste(): void;
  toggleVoice(): void;
  /**
   * Changes the language; once accepted, reads the recent languages and the
   * models again (the native side may have switched the model with it).
   */
  changeLanguage(code: string): Promise<void>;
  /** A hotkey the native side accepted (the dialog, Settings, Modes, onboarding). */
  hotkeySaved(hotkey: string): void;
}

export const useSettingsStore = create<SettingsState>()((set, get) => {
  const shown = <K extends Key>(key: K) => ({
    read: () => get()[key],
    show: (value: NativeSettings[K]) => set({ [key]: value } as Pick<NativeSettings, K>),
  });
  const change = <K extends SavedKey>(key: K, value: NativeSettings[K]) => {
    const [save, failure] = SAVES[key] as unknown as [(v: NativeSettings[K]) => Promise<unknown>, string];
    return changeOptimistically(shown(key), value, save, failure);
  };

  return {
    ...SETTINGS_AT_START,

    load: () => {
      for (const key of Object.keys(READS) as Key[]) {
        const [read, failure] = READS[key];
        read().then(
          (value) => set({ [key]: value }),
          (error: unknown) => console.error(failure, error),
        );
      }
    },
    change,
    toggleAutoPaste: () => void change("autoPaste", !get().autoPaste),
    toggleVoice: () => void change("voiceEnabled", !get().voiceEnabled),
    changeLanguage: async (code) => {
      if ((await change("language", code)) !== null) return;
      const [recent] = await Promise.all([
        api.getRecentLanguages().catch((error: unknown) => {
          console.error(READS.recentLanguages[1], error);
          return null;
        }),
        useModelsStore.getState().reload(),
      ]);
      if (recent) set({ recentLanguages: recent });
    },
    hotkeySaved: (hotkey) => {
      set({ hotkey });
      // Registered: the failed one no longer matters.
      useNoticeStore.getState().hotkeyRegistered();
    },
  };
});
