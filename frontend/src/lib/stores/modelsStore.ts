// The speech models as the native side lists them: the Whisper catalogue,
// the Parakeet models, the model in use and the engine. Read at start-up and
// again after anything that may change them (a download, a switch, the
// language); the page keeps nothing. Runs on the page's one script thread.

import { create } from "zustand";
import * as api from "../api";
import type { AsrEngineKind, ModelInfo, ParakeetModelInfo } from "../types";

export interface ModelsState {
  models: ModelInfo[];
  parakeetModels: ParakeetModelInfo[];
  /** the model in use, by display name; null when none is */
  currentModel: string | null;
  engine: AsrEngineKind;

  /** Reads all four again; a failed read is logged and changes nothing. */
  reload(): Promise<void>;
  /** The engine the native side now uses (after the engine selector switched it). */
  setEngine(engine: AsrEngineKind): void;
}

export const MODELS_AT_START = {
  models: [] as ModelInfo[],
  parakeetModels: [] as ParakeetModelInfo[],
  currentModel: null as string | null,
  engine: "Whisper" as AsrEngineKind,
};

export const useModelsStore = create<ModelsState>()((set) => ({
  ...MODELS_AT_START,

  reload: async () => {
    try {
      const [models, parakeetModels, currentModel, engine] = await Promise.all([
        api.getAvailableModels(),
        api.getAvailableParakeetModels(),
        api.getCurrentModel(),
        api.getAsrEngine(),
      ]);
      set({ models, parakeetModels, currentModel, engine });
    } catch (error) {
      console.error("[App] Failed to load models:", error);
    }
  },
  setEngine: (engine) => set({ engine }),
}));

/** Whether a Whisper model is on disk. */
export const hasDownloadedModel = (s: Pick<ModelsState, "models">) => s.models.some((m) => m.downloaded);
