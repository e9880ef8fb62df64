// The speech models as the native side lists them: the Whisper catalogue,
// the Parakeet models, the model in use and the engine. Read at start-up and
// again after anything that may change them (a download, a switch, the
// language), and whenever a screen that shows them is shown (the Record
// view, Speech & Models, the main window coming back), because the user may
// have put a model file into the models folder meanwhile; the page keeps
// nothing. It also keeps why the last engine load failed, for the screens
// that must not offer a dictation the engine cannot make. Runs on the page's
// one script thread.

import { create } from "zustand";
import * as api from "../api";
import type { AsrEngineKind, EnginePreloadComplete, ModelInfo, ParakeetModelInfo, WhisperModelType } from "../types";

export interface ModelsState {
  models: ModelInfo[];
  parakeetModels: ParakeetModelInfo[];
  /** the model in use, by display name; null when none is */
  currentModel: string | null;
  engine: AsrEngineKind;
  /**
   * Why the last Whisper engine load failed (the native error text); null
   * when it did not, and again once another load begins, ends well or
   * finds nothing to load, or a dictation came through.
   */
  engineFailure: string | null;

  /** Reads all four again; a failed read is logged and changes nothing. */
  reload(): Promise<void>;
  /**
   * Reads all four again for a screen that shows them, just shown. A model
   * file that appeared on disk while no model is in use (it was put into the
   * models folder after the start) is put in use as the start-up does it:
   * the selected model when its file is there, else the first downloaded one.
   * Calls made while one runs share it.
   */
  refreshShown(): Promise<void>;
  /** The engine the native side now uses (after the engine selector switched it). */
  setEngine(engine: AsrEngineKind): void;
  /** "engine-preload-started": a new load begins. */
  enginePreloadStarted(): void;
  /** "engine-preload-complete": keeps the failure, or forgets an earlier one. */
  enginePreloadEnded(payload: Partial<EnginePreloadComplete> | null | undefined): void;
  /** A dictation came through: the engine loads after all. */
  engineWorked(): void;
}

export const MODELS_AT_START = {
  models: [] as ModelInfo[],
  parakeetModels: [] as ParakeetModelInfo[],
  currentModel: null as string | null,
  engine: "Whisper" as AsrEngineKind,
  engineFailure: null as string | null,
};

/** The failure an "engine-preload-complete" reports: none for a success or a skip. */
export function preloadFailure(payload: Partial<EnginePreloadComplete> | null | undefined): string | null {
  if (!payload || payload.success !== false || payload.skipped) return null;
  return payload.error || "Unknown error loading speech engine";
}

/**
 * The Whisper model to put in use when models are on disk but none is in use
 * (the engine is Whisper and no model is current): the selected one when it
 * is downloaded, else the first downloaded one in catalogue order; none
 * otherwise.
 */
export function modelToPutInUse(
  s: Pick<ModelsState, "models" | "currentModel" | "engine">,
): WhisperModelType | null {
  if (s.engine !== "Whisper" || s.currentModel !== null) return null;
  const pick = s.models.find((m) => m.active && m.downloaded) ?? s.models.find((m) => m.downloaded);
  return pick?.model_type ?? null;
}

export const useModelsStore = create<ModelsState>()((set, get) => {
  /** Reads all four; false (logged) when a read failed and nothing changed. */
  const read = async () => {
    try {
      const [models, parakeetModels, currentModel, engine] = await Promise.all([
        api.getAvailableModels(),
        api.getAvailableParakeetModels(),
        api.getCurrentModel(),
        api.getAsrEngine(),
      ]);
      set({ models, parakeetModels, currentModel, engine });
      return true;
    } catch (error) {
      console.error("[App] Failed to load models:", error);
      return false;
    }
  };
  let shownRefresh: Promise<void> | null = null;

  return {
    ...MODELS_AT_START,

    reload: async () => void (await read()),
    refreshShown: () => {
      shownRefresh ??= (async () => {
        try {
          if (!(await read())) return;
          const model = modelToPutInUse(get());
          if (model === null) return;
          try {
            await api.setWhisperModel(model);
          } catch (error) {
            console.error("[Models] Failed to use the model found on disk:", error);
            return;
          }
          await read();
        } finally {
          shownRefresh = null;
        }
      })();
      return shownRefresh;
    },
    setEngine: (engine) => set({ engine }),
    enginePreloadStarted: () => set({ engineFailure: null }),
    enginePreloadEnded: (payload) => set({ engineFailure: preloadFailure(payload) }),
    engineWorked: () => set({ engineFailure: null }),
  };
});

/** Whether a Whisper model is on disk. */
export const hasDownloadedModel = (s: Pick<ModelsState, "models">) => s.models.some((m) => m.downloaded);

/** Whether the Record view may offer a dictation: a Whisper model is on disk and the engine's last load did not fail. */
export const canDictate = (s: Pick<ModelsState, "models" | "engineFailure">) =>
  hasDownloadedModel(s) && s.engineFailure === null;
