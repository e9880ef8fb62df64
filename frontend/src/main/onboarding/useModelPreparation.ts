// The speech model's download, activation and engine load during the
// first-run flow. It runs in the background whatever step is shown: it
// starts whenever the step or the chosen model changes while nothing is under
// way, and follows the native download and preload events for as long as the
// flow is mounted. Only the chosen model's outcome counts: a download of a
// model the user has since chosen against does not make it active.

import { useCallback, useEffect, useRef, useState } from "react";
import * as api from "../../lib/api";
import { errorText } from "../../lib/errors";
import type { DownloadProgress, ModelInfo, WhisperModelType } from "../../lib/types";
import { updateEta, type DownloadState, type EngineState, type RateBaseline } from "./onboardingModel";

export interface ModelPreparationInput {
  step: number;
  chosenModel: WhisperModelType | null;
  models: ModelInfo[];
  onModelsChanged: () => Promise<void>;
  /** ms; the estimate's clock */
  now?: () => number;
}

export interface ModelPreparation {
  download: DownloadState;
  progress: DownloadProgress | null;
  downloadError: string | null;
  /** seconds remaining, or null */
  eta: number | null;
  modelActive: boolean;
  engine: EngineState;
  engineError: string | null;
  /** forget everything about the previous model (a language was chosen) */
  reset(): void;
  retryDownload(): void;
  retryEngine(): void;
}

export function useModelPreparation({
  step,
  chosenModel,
  models,
  onModelsChanged,
  now = Date.now,
}: ModelPreparationInput): ModelPreparation {
  const [download, setDownloadState] = useState<DownloadState>("idle");
  const downloadRef = useRef<DownloadState>("idle");
  const setDownload = useCallback((next: DownloadState) => {
    downloadRef.current = next;
    setDownloadState(next);
  }, []);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  const [downloadError, setDownloadError] = useState<string | null>(null);
  const [eta, setEtaState] = useState<number | null>(null);
  const etaRef = useRef<number | null>(null);
  const setEta = useCallback((next: number | null) => {
    etaRef.current = next;
    setEtaState(next);
  }, []);
  const baseline = useRef<RateBaseline | null>(null);
  const inFlight = useRef<WhisperModelType | null>(null);
  const [modelActive, setModelActive] = useState(false);
  const [engine, setEngine] = useState<EngineState>("idle");
  const [engineError, setEngineError] = useState<string | null>(null);

  const chosen = useRef(chosenModel);
  chosen.current = chosenModel;
  const modelsRef = useRef(models);
  modelsRef.current = models;
  const modelsChanged = useRef(onModelsChanged);
  modelsChanged.current = onModelsChanged;
  const clock = useRef(now);
  clock.current = now;

  // Events, for as long as the flow lives.
  useEffect(() => {
    const subscriptions = [
      api.onModelDownloadProgress((p) => {
        setProgress(p);
        const next = updateEta(baseline.current, etaRef.current, p, clock.current());
        baseline.current = next.baseline;
        setEta(next.eta);
      }),
      api.onModelDownloadComplete(() => {
        setDownload("complete");
        setProgress(null);
        setEta(null);
        baseline.current = null;
        void modelsChanged.current();
      }),
      api.onEnginePreloadStarted(() => {
        setEngine("preloading");
        setEngineError(null);
      }),
      api.onEnginePreloadComplete((payload) => {
        if (payload?.success) setEngine("ready");
        else if (payload?.skipped) setEngine("idle");
        else {
          setEngine("error");
          setEngineError(payload?.error || "Unknown error loading speech engine");
        }
      }),
    ];
    return () => {
      for (const s of subscriptions) void s.then((unlisten) => unlisten()).catch(() => {});
    };
  }, [setDownload, setEta]);

  const runDownload = useCallback(
    async (model: WhisperModelType) => {
      setDownload("downloading");
      setProgress(null);
      setDownloadError(null);
      setEta(null);
      baseline.current = null;
      inFlight.current = model;
      try {
        await api.downloadModel(model);
        if (chosen.current !== model) return;
        setDownload("complete");
        setProgress(null);
        setEta(null);
        await api.setWhisperModel(model);
        if (chosen.current !== model) return;
        setModelActive(true);
        await modelsChanged.current();
        await api.triggerEnginePreload();
      } catch (error) {
        if (chosen.current !== model) return;
        setDownload("error");
        setDownloadError(errorText(error));
      } finally {
        if (inFlight.current === model) inFlight.current = null;
      }
    },
    [setDownload, setEta],
  );

  // Rule of the background work: on every change of step or model.
  useEffect(() => {
    const model = chosenModel;
    if (model === null || downloadRef.current !== "idle") return;
    if (modelsRef.current.some((m) => m.model_type === model && m.downloaded)) {
      setDownload("complete");
      api
        .setWhisperModel(model)
        .then(() => {
          if (chosen.current !== model) return;
          setModelActive(true);
          return api.triggerEnginePreload();
        })
        .catch((error) => console.error("[Onboarding] Engine preload failed:", error));
      return;
    }
    if (inFlight.current !== model) void runDownload(model);
  }, [step, chosenModel, runDownload, setDownload]);

  const reset = useCallback(() => {
    setDownload("idle");
    setProgress(null);
    setDownloadError(null);
    setEta(null);
    setEngine("idle");
    setEngineError(null);
    setModelActive(false);
  }, [setDownload, setEta]);

  const retryDownload = useCallback(() => {
    const model = chosen.current;
    if (model === null) return;
    setModelActive(false);
    void runDownload(model);
  }, [runDownload]);

  const retryEngine = useCallback(() => {
    setEngine("idle");
    setEngineError(null);
    api.triggerEnginePreload().catch((error) => {
      setEngine("error");
      setEngineError(errorText(error));
    });
  }, []);

  return { download, progress, downloadError, eta, modelActive, engine, engineError, reset, retryDownload, retryEngine };
}
