// The models store: which engine outcome counts as a failure, which model a
// screen just shown puts in use, and the read it makes.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  MODELS_AT_START,
  canDictate,
  modelToPutInUse,
  preloadFailure,
  useModelsStore,
} from "../../../src/lib/stores/modelsStore";
import type { AsrEngineKind, ModelInfo } from "../../../src/lib/types";
import { catalogue } from "../../fixtures/models";
import { deferred, installMockBridge, settle, type MockBridge } from "../support/mockBridge";

describe("preloadFailure", () => {
  it.each([
    { payload: { success: true }, failure: null },
    { payload: { skipped: true, success: true }, failure: null },
    { payload: { error: "stale", skipped: true, success: false }, failure: null },
    { payload: { error: "Whisper error: Model file x is damaged.", success: false }, failure: "Whisper error: Model file x is damaged." },
    { payload: { success: false }, failure: "Unknown error loading speech engine" },
    { payload: null, failure: null },
  ])("$payload gives $failure", ({ payload, failure }) => {
    expect(preloadFailure(payload)).toBe(failure);
  });
});

describe("modelToPutInUse", () => {
  const on = (downloaded: ModelInfo["model_type"][], selected?: ModelInfo["model_type"]) =>
    catalogue({ downloaded }).map((m) => ({ ...m, active: m.model_type === selected }));

  it.each<{ case: string; models: ModelInfo[]; current: string | null; engine: AsrEngineKind; pick: string | null }>([
    { case: "the selected model when its file is there", models: on(["TinyEn", "BaseEn"], "BaseEn"), current: null, engine: "Whisper", pick: "BaseEn" },
    { case: "else the first downloaded one", models: on(["Small", "Base"], "TinyEn"), current: null, engine: "Whisper", pick: "Base" },
    { case: "none when nothing is on disk", models: on([], "TinyEn"), current: null, engine: "Whisper", pick: null },
    { case: "none while a model is in use", models: on(["TinyEn", "BaseEn"], "TinyEn"), current: "Tiny English", engine: "Whisper", pick: null },
    { case: "none for the second engine", models: on(["BaseEn"]), current: null, engine: "Parakeet", pick: null },
  ])("$case", ({ models, current, engine, pick }) => {
    expect(modelToPutInUse({ models, currentModel: current, engine })).toBe(pick);
  });

  it("canDictate needs a model on disk and no failed load", () => {
    const models = catalogue({ active: "Base" });
    expect(canDictate({ models, engineFailure: null })).toBe(true);
    expect(canDictate({ models, engineFailure: "damaged" })).toBe(false);
    expect(canDictate({ models: catalogue(), engineFailure: null })).toBe(false);
  });
});

describe("refreshShown", () => {
  let bridge: MockBridge;
  beforeEach(() => {
    bridge = installMockBridge();
    useModelsStore.setState(MODELS_AT_START);
    bridge.respond("get_available_parakeet_models", []);
    bridge.respond("get_asr_engine", "Whisper");
  });
  afterEach(() => vi.restoreAllMocks());

  it("puts a model found on disk in use and reads the list again", async () => {
    bridge.respond("get_available_models", catalogue({ downloaded: ["SmallEn"] }));
    bridge.respond("get_current_model", null);
    bridge.respond("set_whisper_model", () => {
      bridge.respond("get_available_models", catalogue({ active: "SmallEn" }));
      bridge.respond("get_current_model", "Small English");
      return null;
    });
    await useModelsStore.getState().refreshShown();
    expect(bridge.callsOf("set_whisper_model")).toEqual([{ cmd: "set_whisper_model", args: { modelType: "SmallEn" } }]);
    expect(useModelsStore.getState()).toMatchObject({ currentModel: "Small English" });
    expect(useModelsStore.getState().models.find((m) => m.active)?.model_type).toBe("SmallEn");
  });

  it("calls made while one runs share it: one read, one model put in use", async () => {
    const models = deferred<ModelInfo[]>();
    bridge.respond("get_available_models", () => models.promise);
    bridge.respond("get_current_model", null);
    const store = useModelsStore.getState();
    const first = store.refreshShown();
    const second = store.refreshShown();
    models.resolve(catalogue({ downloaded: ["BaseEn"] }));
    await Promise.all([first, second]);
    expect(bridge.callsOf("set_whisper_model")).toHaveLength(1);
    // The next one reads anew.
    bridge.respond("get_current_model", "Base English");
    await store.refreshShown();
    expect(bridge.callsOf("set_whisper_model")).toHaveLength(1);
  });

  it("logs a refused switch and keeps what it read; a failed read changes nothing", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.respond("get_available_models", catalogue({ downloaded: ["BaseEn"] }));
    bridge.respond("get_current_model", null);
    bridge.reject("set_whisper_model", "Model not loaded");
    await useModelsStore.getState().refreshShown();
    expect(logged).toHaveBeenCalledWith("[Models] Failed to use the model found on disk:", "Model not loaded");
    expect(useModelsStore.getState().models.some((m) => m.downloaded)).toBe(true);

    bridge.reject("get_available_models", "IO error: gone");
    const before = useModelsStore.getState().models;
    await useModelsStore.getState().refreshShown();
    await settle();
    expect(useModelsStore.getState().models).toBe(before);
    expect(bridge.callsOf("set_whisper_model")).toHaveLength(1);
    expect(logged).toHaveBeenCalledWith("[App] Failed to load models:", "IO error: gone");
  });
});
