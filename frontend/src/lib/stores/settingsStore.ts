// The native settings the main window's frame and several views share:
// auto-paste, the main hotkey, the speech language and the recent ones, and
// the voice switch. Read once at start-up (a failed read is logged and the
// start value stays); changed optimistically, one key at a time (see
// optimistic.ts).
//
// The recording mode and the microphones (the list and the chosen one) are
// read again by each screen that shows them, when it mounts, each with its
// own log text; the recording mode changes only once accepted, the chosen
// microphone optimistically. A read that answers after a change of the same
// setting was started is dropped: the change wins. Runs on the page's one
// script thread.

import { create } from "zustand";
import * as api from "../api";
import type { AudioDevice, RecordingMode } from "../types";
import { changeOnceAccepted, changeOptimistically } from "./optimistic";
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

/** The settings the screens that show them read again when they mount. */
export interface MicrophoneSettings {
  recordingMode: RecordingMode;
  /** the input devices as last listed */
  devices: AudioDevice[];
  /** the chosen microphone; null for the system default */
  selectedDevice: string | null;
}

export const SETTINGS_AT_START: NativeSettings & MicrophoneSettings = {
  autoPaste: true,
  hotkey: "Ctrl+Shift+Space",
  language: "en",
  recentLanguages: ["en"],
  voiceEnabled: true,
  recordingMode: "toggle",
  devices: [],
  selectedDevice: null,
};

type Key = keyof NativeSettings;
type AnyKey = keyof (NativeSettings & MicrophoneSettings);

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

export interface SettingsState extends NativeSettings, MicrophoneSettings {
  /** Reads every setting of NativeSettings (the frame calls it once, at start-up). */
  load(): void;
  /**
   * Shows the value at once and saves it; resolves with the refusal, or null
   * once accepted. A refusal is logged with `failure`, or the store's own text.
   */
  change<K extends SavedKey>(key: K, value: NativeSettings[K], failure?: string): Promise<unknown>;
  /** Reads the speech language again; resolves with it, or null when the read failed (logged with `failure`). */
  refreshLanguage(failure: string): Promise<string | null>;
  /** Reads the recording mode again; a failed read is logged with `failure`. */
  refreshRecordingMode(failure: string): Promise<void>;
  /** Lists the input devices again; a failed read is logged with `failure`. */
  refreshDevices(failure: string): Promise<void>;
  /** Reads the chosen microphone again; a failed read is logged with `failure`. */
  refreshSelectedDevice(failure: string): Promise<void>;
  /** Saves the recording mode and shows it once accepted; resolves with the refusal (logged with `failure`), or null. */
  changeRecordingMode(mode: RecordingMode, failure: string): Promise<unknown>;
  /** Shows the microphone at once and saves it; resolves with the refusal (logged with `failure`), or null. */
  chooseDevice(name: string | null, failure: string): Promise<unknown>;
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
  type Values = NativeSettings & MicrophoneSettings;
  // Counts the changes started per setting: a read started before one is stale.
  const changes: Partial<Record<AnyKey, number>> = {};
  const changed = (key: AnyKey) => {
    changes[key] = (changes[key] ?? 0) + 1;
  };
  const shown = <K extends AnyKey>(key: K) => ({
    read: () => get()[key],
    show: (value: Values[K]) => set({ [key]: value } as Pick<Values, K>),
  });
  const change = <K extends SavedKey>(key: K, value: NativeSettings[K], failure?: string) => {
    const [save, ownFailure] = SAVES[key] as unknown as [(v: NativeSettings[K]) => Promise<unknown>, string];
    changed(key);
    return changeOptimistically(shown(key), value, save, failure ?? ownFailure);
  };
  /** Reads one setting again; the answer is shown unless a change was started meanwhile. */
  const refresh = async <K extends AnyKey>(key: K, read: () => Promise<Values[K]>, failure: string) => {
    const before = changes[key];
    try {
      const value = await read();
      if (changes[key] === before) set({ [key]: value } as Pick<Values, K>);
      return value;
    } catch (error) {
      console.error(failure, error);
      return null;
    }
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
    refreshLanguage: (failure) => refresh("language", api.getLanguage, failure),
    refreshRecordingMode: async (failure) => void (await refresh("recordingMode", api.getRecordingMode, failure)),
    refreshDevices: async (failure) =>
      void (await refresh("devices", async () => (await api.getAudioDevices()) ?? [], failure)),
    refreshSelectedDevice: async (failure) =>
      void (await refresh("selectedDevice", api.getSelectedAudioDevice, failure)),
    changeRecordingMode: (mode, failure) => {
      changed("recordingMode");
      return changeOnceAccepted(shown("recordingMode"), mode, api.setRecordingMode, failure);
    },
    chooseDevice: (name, failure) => {
      changed("selectedDevice");
      return changeOptimistically(shown("selectedDevice"), name, api.setSelectedAudioDevice, failure);
    },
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
