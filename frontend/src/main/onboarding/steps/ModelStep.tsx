// Step 3: the speech model's download and the engine's load, with retries.
// A failed download also says where the model file can be put by hand (a
// machine without network access): "Try again" finds it there.

import { AlertCircle, Check, Download } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import * as api from "../../../lib/api";
import { formatBytes } from "../../../lib/format";
import { downloadFailureReason } from "../../models/downloadFailure";
import { downloadPercent, formatEta, modelStatusText } from "../onboardingModel";
import type { ModelPreparation } from "../useModelPreparation";
import { StepHeader } from "./StepHeader";

export interface ModelStepProps {
  /** the chosen language's label, or null */
  languageLabel: string | null;
  /** the chosen model's size label, or null */
  sizeLabel: string | null;
  /** the chosen model knows one language only: the footer then points at the multilingual ones */
  englishOnly: boolean;
  /** the chosen model's file name ("ggml-base.en.bin"), or null */
  fileName?: string | null;
  prep: ModelPreparation;
}

export function ModelStep({ languageLabel, sizeLabel, englishOnly, fileName = null, prep }: ModelStepProps) {
  const language = languageLabel ?? "your language";
  const size = sizeLabel ?? "142 MB";
  const status = modelStatusText(prep.download, prep.engine);
  const done = status === "Ready!";
  const downloadFailed = prep.download === "error";
  const failed = downloadFailed || prep.engine === "error";
  const modelsDir = useModelsDir(downloadFailed);
  const percent = done || prep.download === "complete" ? 100 : downloadPercent(prep.progress);
  const barColour = failed ? "bg-destructive" : done ? "bg-success" : "bg-accent";
  const eta = prep.eta !== null && prep.eta > 0 ? formatEta(prep.eta) : "";

  return (
    <div className="flex flex-col gap-5">
      <StepHeader
        icon={
          done ? (
            <Check size={26} aria-hidden="true" />
          ) : failed ? (
            <AlertCircle size={26} aria-hidden="true" />
          ) : (
            <Download size={26} className="animate-pulse" aria-hidden="true" />
          )
        }
        tone={done ? "success" : failed ? "destructive" : "primary"}
        title={done ? "All set" : "Setting up your speech model"}
        subtitle={
          done
            ? `Speech model for ${language} is ready to go.`
            : downloadFailed
              ? `The speech model for ${language} could not be downloaded.`
              : prep.engine === "error"
                ? `The speech model for ${language} could not be loaded.`
                : `Downloading the speech model for ${language}. Please be patient — this only happens once.`
        }
      />
      <div className="space-y-2">
        <div className="flex items-center justify-between text-sm">
          <span role="status" className="font-medium text-foreground">
            {status}
          </span>
          {prep.download === "downloading" && (
            <span className="text-xs text-foreground-muted">
              {prep.progress ? formatBytes(prep.progress.downloaded_bytes) : formatBytes(0)} /{" "}
              {prep.progress && prep.progress.total_bytes > 0 ? formatBytes(prep.progress.total_bytes) : size}
              {eta && ` · ${eta}`}
            </span>
          )}
        </div>
        <div
          role="progressbar"
          aria-label="Speech model"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent}
          className="h-2 overflow-hidden rounded-full bg-background-tertiary"
        >
          <div className={`h-full rounded-full transition-all ${barColour}`} style={{ width: `${percent}%` }} />
        </div>
      </div>
      {downloadFailed && prep.downloadError !== null && (
        <ErrorBox message={downloadFailureReason(prep.downloadError)} onRetry={prep.retryDownload}>
          <p className="mt-1.5 text-foreground-secondary">
            Without network access, place the model file
            {fileName !== null && (
              <>
                {" "}
                <code className="font-mono text-foreground">{fileName}</code>
              </>
            )}{" "}
            in{" "}
            {modelsDir !== null ? (
              <code className="break-all font-mono text-foreground">{modelsDir}</code>
            ) : (
              "Tindlewick's models folder"
            )}{" "}
            yourself, then press Try again: it picks the file up.
          </p>
        </ErrorBox>
      )}
      {prep.engine === "error" && prep.engineError !== null && (
        <ErrorBox message={prep.engineError} onRetry={prep.retryEngine} />
      )}
      <div className="space-y-1 text-center text-xs text-foreground-muted">
        <p>Downloaded once and stored locally — no internet needed for transcription.</p>
        {englishOnly && (
          <p>
            Dictating in a different language? You can switch to a multilingual speech model anytime in{" "}
            <span className="font-medium text-foreground-secondary">Settings → Speech &amp; Models</span> once you're in the app.
          </p>
        )}
      </div>
    </div>
  );
}

/** The models folder once `wanted`, or null (also while it is asked or when it cannot be had). */
function useModelsDir(wanted: boolean): string | null {
  const [dir, setDir] = useState<string | null>(null);
  useEffect(() => {
    if (!wanted || dir !== null) return;
    let live = true;
    api.getModelsDir().then(
      (path) => live && setDir(path),
      (e) => console.error("[Onboarding] The models folder is unknown:", e),
    );
    return () => {
      live = false;
    };
  }, [wanted, dir]);
  return dir;
}

function ErrorBox({ message, onRetry, children }: { message: string; onRetry: () => void; children?: ReactNode }) {
  return (
    <div role="alert" className="flex items-start gap-3 rounded-lg border border-destructive/40 bg-destructive/10 p-3 text-sm">
      <div className="flex-1">
        <p className="text-destructive">{message}</p>
        {children}
      </div>
      <button type="button" onClick={onRetry} className="text-sm font-medium text-foreground underline underline-offset-2">
        Try again
      </button>
    </div>
  );
}
