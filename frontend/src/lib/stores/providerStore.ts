// The processing provider and mode, which providers have a key, the custom
// modes and the per-mode hotkeys. Nothing is kept by the page: every value
// lives in the native settings or keychain and is read at start-up.
//
// A provider or mode choice shows at once; when the native side refuses it
// the screen goes back to the last choice the native side accepted and the
// refusal is shown in the error toast.

import { create } from "zustand";
import * as api from "../api";
import { errorText } from "../errors";
import { findMode, type ModeInfo } from "../tables/processingModes";
import { findProvider, type ProviderInfo } from "../tables/providers";
import type { CustomMode } from "../types";
import { useNoticeStore } from "./noticeStore";

export interface KeyStatus {
  openai: boolean;
  anthropic: boolean;
}

export interface ProviderState {
  /** "none", "tindlewick", "openai" or "anthropic" */
  activeProvider: string;
  /** a built-in or custom mode id */
  processingMode: string;
  keyStatus: KeyStatus;
  customModes: CustomMode[];
  /** mode id to hotkey string */
  modeHotkeys: Record<string, string>;

  restore(): Promise<void>;
  setProvider(id: string): Promise<void>;
  setMode(id: string): Promise<void>;
  refreshKeyStatus(): Promise<void>;
  /** Rejects with the native error. */
  saveApiKey(provider: string, key: string): Promise<void>;
  /** Rejects with the native error. */
  deleteApiKey(provider: string): Promise<void>;
  getActiveProviderInfo(): ProviderInfo;
  getActiveModeInfo(): ModeInfo;
  loadCustomModes(): Promise<void>;
  loadModeHotkeys(): Promise<void>;
  /** Rejects with the native error; nothing changes then. */
  addCustomMode(name: string, prompt: string): Promise<CustomMode>;
  updateCustomMode(id: string, name: string, prompt: string): Promise<void>;
  deleteCustomMode(id: string): Promise<void>;
  /** Rejects with the native error (the hotkey editor shows it). */
  setModeHotkeyBinding(modeId: string, hotkey: string | null): Promise<void>;
}

const hasKeySlot = (provider: string): provider is keyof KeyStatus => provider === "openai" || provider === "anthropic";

export interface ProviderStoreOptions {
  /** Shows a refusal to the user (the main window's error toast). */
  showError: (message: string) => void;
}

export function createProviderStore(options: ProviderStoreOptions) {
  // The values the native side last accepted or reported: what a refused
  // choice goes back to. Answers may come in any order, so a refusal restores
  // only when the screen still shows the refused value.
  let acceptedProvider = "none";
  let acceptedMode = "none";

  return create<ProviderState>()((set, get) => {
    async function persistChoice(
      field: "activeProvider" | "processingMode",
      id: string,
      send: (id: string) => Promise<unknown>,
      what: "provider" | "mode",
    ) {
      set({ [field]: id } as Pick<ProviderState, typeof field>);
      try {
        await send(id);
        if (field === "activeProvider") acceptedProvider = id;
        else acceptedMode = id;
      } catch (error) {
        console.error(`[ProviderStore] Failed to persist ${what}:`, error);
        if (get()[field] === id) {
          set({ [field]: field === "activeProvider" ? acceptedProvider : acceptedMode } as Pick<
            ProviderState,
            typeof field
          >);
        }
        options.showError(`Couldn't save: ${errorText(error)}`);
      }
    }

    return {
      activeProvider: "none",
      processingMode: "none",
      keyStatus: { openai: false, anthropic: false },
      customModes: [],
      modeHotkeys: {},

      async restore() {
        try {
          const [provider, mode] = await Promise.all([api.getActiveProvider(), api.getProcessingMode()]);
          acceptedProvider = provider;
          acceptedMode = mode;
          set({ activeProvider: provider, processingMode: mode });
        } catch (error) {
          console.error("[ProviderStore] Failed to restore settings:", error);
        }
        await get().loadCustomModes();
        await get().loadModeHotkeys();
      },

      setProvider: (id) => persistChoice("activeProvider", id, api.setActiveProvider, "provider"),
      setMode: (id) => persistChoice("processingMode", id, api.setProcessingMode, "mode"),

      async refreshKeyStatus() {
        try {
          const [openai, anthropic] = await Promise.all([
            api.getProviderHasKey("openai"),
            api.getProviderHasKey("anthropic"),
          ]);
          set({ keyStatus: { openai, anthropic } });
        } catch (error) {
          console.error("[ProviderStore] Failed to check key status:", error);
        }
      },

      async saveApiKey(provider, key) {
        await api.setProviderApiKey(provider, key);
        if (hasKeySlot(provider)) set((s) => ({ keyStatus: { ...s.keyStatus, [provider]: true } }));
        void get().refreshKeyStatus();
      },

      async deleteApiKey(provider) {
        await api.deleteProviderApiKey(provider);
        if (hasKeySlot(provider)) set((s) => ({ keyStatus: { ...s.keyStatus, [provider]: false } }));
        if (get().activeProvider === provider) await get().setProvider("none");
        void get().refreshKeyStatus();
      },

      getActiveProviderInfo: () => findProvider(get().activeProvider),
      getActiveModeInfo: () => findMode(get().processingMode, get().customModes),

      async loadCustomModes() {
        try {
          set({ customModes: await api.getCustomModes() });
        } catch (error) {
          console.error("[ProviderStore] Failed to load custom modes:", error);
        }
      },

      async loadModeHotkeys() {
        try {
          set({ modeHotkeys: await api.getModeHotkeys() });
        } catch (error) {
          console.error("[ProviderStore] Failed to load mode hotkeys:", error);
        }
      },

      async addCustomMode(name, prompt) {
        const mode = await api.addCustomMode(name, prompt);
        set((s) => ({ customModes: [...s.customModes, mode] }));
        return mode;
      },

      async updateCustomMode(id, name, prompt) {
        await api.updateCustomMode(id, name, prompt);
        set((s) => ({
          customModes: s.customModes.map((m) => (m.id === id ? { ...m, name, system_prompt: prompt } : m)),
        }));
      },

      async deleteCustomMode(id) {
        await api.deleteCustomMode(id);
        // The native side resets an active mode it deletes to "none" itself.
        const wasActive = acceptedMode === id || get().processingMode === id;
        if (acceptedMode === id) acceptedMode = "none";
        set((s) => {
          const modeHotkeys = { ...s.modeHotkeys };
          delete modeHotkeys[id];
          return {
            customModes: s.customModes.filter((m) => m.id !== id),
            modeHotkeys,
            ...(s.processingMode === id ? { processingMode: "none" } : {}),
          };
        });
        // Then show the mode the native side really uses, so the screen never
        // says "None" while dictations are still rewritten.
        if (!wasActive) return;
        try {
          const mode = await api.getProcessingMode();
          if (typeof mode === "string" && mode !== "") {
            acceptedMode = mode;
            set({ processingMode: mode });
          }
        } catch (error) {
          console.error("[ProviderStore] Failed to read the processing mode:", error);
        }
      },

      async setModeHotkeyBinding(modeId, hotkey) {
        await api.setModeHotkey(modeId, hotkey);
        set((s) => {
          const modeHotkeys = { ...s.modeHotkeys };
          if (hotkey) modeHotkeys[modeId] = hotkey;
          else delete modeHotkeys[modeId];
          return { modeHotkeys };
        });
      },
    };
  });
}

export type ProviderStore = ReturnType<typeof createProviderStore>;

export const useProviderStore: ProviderStore = createProviderStore({
  showError: (message) => useNoticeStore.getState().showError(message),
});
