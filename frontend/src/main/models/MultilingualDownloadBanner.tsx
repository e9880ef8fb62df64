// Offered in the Settings view when the active model is English-only and the
// speech language is not English: downloads the multilingual sibling and makes
// it the active model.

import { AlertTriangle, Download, Loader2 } from "lucide-react";
import { useState } from "react";
import * as api from "../../lib/api";
import { multilingualSibling } from "../../lib/tables/models";
import type { ModelInfo } from "../../lib/types";
import { useSubscription } from "../../lib/useSubscription";
import { downloadFailureReason } from "./downloadFailure";
import { ProgressBar } from "./ProgressBar";

export interface MultilingualDownloadBannerProps {
  /** the active model (English-only when the banner is shown) */
  activeModel: ModelInfo;
  models: ModelInfo[];
  /** re-reads the models */
  onModelsChanged: () => void | Promise<void>;
  /** the speech language is "auto" */
  isAuto: boolean;
  /** the speech language's label */
  languageLabel: string;
}

type BannerState = "idle" | "downloading" | "error";

export function MultilingualDownloadBanner(props: MultilingualDownloadBannerProps) {
  const { activeModel, models, isAuto, languageLabel } = props;
  const [state, setState] = useState<BannerState>("idle");
  const [percentage, setPercentage] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const sibling = multilingualSibling(activeModel, models);

  useSubscription(api.onModelDownloadProgress, (progress) => {
    if (state === "downloading" && sibling && progress.model === sibling.display_name)
      setPercentage(progress.percentage);
  });

  async function download() {
    if (!sibling) return;
    setState("downloading");
    setError(null);
    setPercentage(0);
    try {
      await api.downloadModel(sibling.model_type);
      await api.setWhisperModel(sibling.model_type);
      await props.onModelsChanged();
      setState("idle");
    } catch (e) {
      console.error("[MultilingualDownloadBanner] Download failed:", e);
      setError(downloadFailureReason(e));
      setState("error");
    }
  }

  const name = <strong className="font-semibold">{activeModel.display_name}</strong>;
  const note = "flex items-start gap-2 rounded-xl px-3.5 py-3 text-xs leading-relaxed";

  if (!sibling) {
    return (
      <div role="note" className={`${note} bg-warning/10 text-warning`}>
        <AlertTriangle size={14} aria-hidden className="mt-px shrink-0" />
        <p>
          Your active model ({name}) is English-only. Download a multilingual model below to{" "}
          {isAuto ? "enable auto-detect" : `use ${languageLabel}`}.
        </p>
      </div>
    );
  }

  if (state === "downloading") {
    return (
      <div role="status" className={`${note} flex-col bg-primary/10 text-foreground`}>
        <p className="flex items-center gap-2">
          <Loader2 size={14} aria-hidden className="animate-spin" />
          <span>
            Downloading <strong className="font-semibold">{sibling.display_name}</strong> ({sibling.size_label}) —{" "}
            {Math.round(percentage)}%
          </span>
        </p>
        <ProgressBar percentage={percentage} label={`Downloading ${sibling.display_name}`} className="w-full" />
      </div>
    );
  }

  // The model is still English-only after a failed download: the warning
  // stays, with the failure and its retry under it.
  const warning = (
    <p className="flex items-start gap-2 text-warning">
      <AlertTriangle size={14} aria-hidden className="mt-px shrink-0" />
      <span>
        Your active model ({name}) is English-only and can't{" "}
        {isAuto ? "auto-detect languages" : `transcribe ${languageLabel}`}.
      </span>
    </p>
  );

  if (state === "error") {
    return (
      <div role="note" className={`${note} flex-col bg-warning/10`}>
        {warning}
        <p role="alert" className="flex items-start gap-2 text-destructive">
          <AlertTriangle size={14} aria-hidden className="mt-px shrink-0" />
          <span>
            Download failed: {error}{" "}
            <button type="button" className="font-medium underline" onClick={() => void download()}>
              Retry
            </button>
          </span>
        </p>
      </div>
    );
  }

  return (
    <div role="note" className={`${note} flex-col bg-warning/10`}>
      {warning}
      <p className="flex items-center gap-2">
        <button
          type="button"
          onClick={() => void download()}
          className="flex items-center gap-1.5 rounded-lg bg-primary px-3 py-1.5 text-xs font-medium text-primary-foreground hover:bg-primary-hover"
        >
          <Download size={13} aria-hidden />
          Download {sibling.display_name} ({sibling.size_label})
        </button>
        <span className="text-foreground-muted">or pick another below</span>
      </p>
    </div>
  );
}
