// The Whisper models a speech language can use, downloaded ones first: use,
// download (with the progress of any download, whoever started it, and the
// failure of a Whisper download started elsewhere, with "Try again") and
// delete after a confirmation. A large model asks first while the engine runs
// on the CPU (the GPU is off, or on and none was usable).
// Every change asks the frame to re-read the models (`onModelsChanged`).

import { AlertTriangle, Check, Download, Loader2, Trash2 } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import * as api from "../../lib/api";
import { errorText } from "../../lib/errors";
import { formatBytes } from "../../lib/format";
import {
  LARGE_MODELS,
  MODEL_DESCRIPTIONS,
  modelRecommendation,
  modelListHint,
  visibleModels,
} from "../../lib/tables/models";
import type { DownloadFailure, DownloadProgress, ModelInfo } from "../../lib/types";
import type { EnginePlace } from "../../lib/whisperPlace";
import { useSubscription } from "../../lib/useSubscription";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { downloadFailureReason, downloadFailureText } from "./downloadFailure";
import { ProgressBar } from "./ProgressBar";

export interface ModelManagerProps {
  models: ModelInfo[];
  /** re-reads the Whisper models, the Parakeet models, the current model and the engine */
  onModelsChanged: () => void | Promise<void>;
  /** inside the Settings view: no page padding, a smaller heading */
  embedded?: boolean;
  /** where the Whisper engine runs (`whisperPlace`) */
  place?: EnginePlace;
  /** the speech language code */
  language?: string;
}

export function ModelManager({ models, onModelsChanged, embedded = false, place = "unknown", language = "en" }: ModelManagerProps) {
  const [downloading, setDownloading] = useState<string | null>(null);
  const [switching, setSwitching] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  const [largeWarning, setLargeWarning] = useState<ModelInfo | null>(null);
  const [confirmDelete, setConfirmDelete] = useState<ModelInfo | null>(null);
  const [error, setErrorText] = useState<string | null>(null);
  // A Whisper download started elsewhere that failed: the error line offers it again.
  const [failedElsewhere, setFailedElsewhere] = useState<DownloadFailure | null>(null);
  // The model this list is downloading: its failure is said by the call's answer.
  const ownDownload = useRef<string | null>(null);

  function setError(text: string | null) {
    setErrorText(text);
    setFailedElsewhere(null);
  }

  useSubscription(api.onModelDownloadProgress, setProgress);
  useSubscription(api.onModelDownloadComplete, () => {
    setProgress(null);
    setDownloading(null);
    void onModelsChanged();
  });
  useSubscription(api.onModelDownloadFailed, (failure) => {
    setProgress(null);
    if (failure.engine !== "Whisper" || failure.model_type === ownDownload.current) return;
    setErrorText(downloadFailureText(failure));
    setFailedElsewhere(failure);
  });

  const shown = visibleModels(models, language);
  const downloaded = shown.filter((m) => m.downloaded);
  const available = shown.filter((m) => !m.downloaded);
  const locked = switching !== null || deleting !== null;

  async function use(model: ModelInfo) {
    setError(null);
    setSwitching(model.file_name);
    try {
      await api.setWhisperModel(model.model_type);
      await onModelsChanged();
    } catch (e) {
      console.error("Model switch failed:", e);
      setError(`Couldn't switch to ${model.display_name}: ${errorText(e)}`);
    } finally {
      setSwitching(null);
    }
  }

  function askDownload(model: ModelInfo) {
    if (place === "cpu" && LARGE_MODELS.has(model.model_type)) setLargeWarning(model);
    else void download(model);
  }

  async function download(model: ModelInfo) {
    setError(null);
    setDownloading(model.file_name);
    ownDownload.current = model.model_type;
    try {
      await api.downloadModel(model.model_type);
      // A finished download becomes the active model.
      await api.setWhisperModel(model.model_type);
      await onModelsChanged();
    } catch (e) {
      console.error("Download failed:", e);
      setError(`Couldn't download ${model.display_name}: ${downloadFailureReason(e)}`);
    } finally {
      ownDownload.current = null;
      setDownloading(null);
      setProgress(null);
    }
  }

  // Again as this list downloads: the model becomes the active one, as it
  // would have after any Whisper download.
  function retry(failure: DownloadFailure) {
    const model = models.find((m) => m.model_type === failure.model_type);
    setError(null);
    if (model) void download(model);
  }

  async function remove(model: ModelInfo) {
    setConfirmDelete(null);
    setError(null);
    setDeleting(model.file_name);
    try {
      await api.deleteModel(model.model_type);
      await onModelsChanged();
    } catch (e) {
      console.error("Delete failed:", e);
      setError(`Couldn't delete ${model.display_name}: ${errorText(e)}`);
    } finally {
      setDeleting(null);
    }
  }

  const Heading = embedded ? "h2" : "h1";
  return (
    <section aria-label="Speech Models" className={embedded ? "flex flex-col gap-4" : "flex flex-col gap-4 p-6"}>
      <div>
        <Heading className={embedded ? "text-sm font-semibold" : "text-xl font-semibold tracking-tight"}>
          Speech Models
        </Heading>
        <p className="mt-1 text-xs leading-relaxed text-foreground-muted">{modelListHint(language)}</p>
      </div>

      {progress && (
        <div className="surface rounded-xl p-3.5" role="status" aria-label="Download progress">
          <div className="flex items-center justify-between text-sm">
            <span className="font-medium">{progress.model}</span>
            <span className="tabular-nums text-foreground-secondary">{Math.round(progress.percentage)}%</span>
          </div>
          <ProgressBar percentage={progress.percentage} label={`Downloading ${progress.model}`} className="mt-2" />
          <p className="mt-1.5 text-xs tabular-nums text-foreground-muted">
            {formatBytes(progress.downloaded_bytes)} / {formatBytes(progress.total_bytes)}
          </p>
        </div>
      )}

      {error && (
        <p role="alert" className="flex items-start gap-2 rounded-lg bg-warning/10 px-3 py-2 text-xs text-warning">
          <AlertTriangle size={14} aria-hidden className="mt-px shrink-0" />
          <span className="flex-1">{error}</span>
          {failedElsewhere && (
            <button
              type="button"
              disabled={downloading !== null}
              onClick={() => retry(failedElsewhere)}
              className="shrink-0 font-medium text-foreground underline underline-offset-2 disabled:opacity-50"
            >
              Try again
            </button>
          )}
        </p>
      )}

      {downloaded.length > 0 && (
        <ModelSection title="Downloaded">
          {downloaded.map((model) => (
            <ModelRow key={model.model_type} model={model} place={place} showActive>
              {switching === model.file_name ? (
                <Spinner label={`Switching to ${model.display_name}`} />
              ) : model.active ? (
                <Check size={16} className="text-success" aria-label="Active model" role="img" />
              ) : (
                <button
                  type="button"
                  aria-label={`Use ${model.display_name}`}
                  disabled={locked}
                  onClick={() => void use(model)}
                  className="rounded-lg bg-primary px-3 py-1 text-xs font-medium text-primary-foreground hover:bg-primary-hover disabled:opacity-50"
                >
                  Use
                </button>
              )}
              {switching !== model.file_name &&
                (deleting === model.file_name ? (
                  <Spinner label={`Deleting ${model.display_name}`} />
                ) : (
                  <button
                    type="button"
                    title="Delete model"
                    aria-label={`Delete ${model.display_name}`}
                    disabled={locked}
                    onClick={() => setConfirmDelete(model)}
                    className="rounded-md p-1.5 text-foreground-muted hover:bg-background-hover hover:text-destructive disabled:opacity-40"
                  >
                    <Trash2 size={14} aria-hidden />
                  </button>
                ))}
            </ModelRow>
          ))}
        </ModelSection>
      )}

      {available.length > 0 && (
        <ModelSection title="Available for Download">
          {available.map((model) => (
            <ModelRow key={model.model_type} model={model} place={place}>
              {downloading === model.file_name ? (
                <Spinner label={`Downloading ${model.display_name}`} />
              ) : (
                <button
                  type="button"
                  aria-label={`Download ${model.display_name}`}
                  disabled={downloading !== null}
                  onClick={() => askDownload(model)}
                  className="flex items-center gap-1.5 rounded-lg border border-border px-2.5 py-1 text-xs font-medium text-foreground-secondary hover:border-border-hover hover:text-foreground disabled:opacity-50"
                >
                  <Download size={13} aria-hidden />
                  {model.size_label}
                </button>
              )}
            </ModelRow>
          ))}
        </ModelSection>
      )}

      <ConfirmDialog
        open={largeWarning !== null}
        title="Large model without GPU"
        icon={<AlertTriangle size={18} aria-hidden className="text-warning" />}
        confirmLabel="Download Anyway"
        onCancel={() => setLargeWarning(null)}
        onConfirm={() => {
          const model = largeWarning;
          setLargeWarning(null);
          if (model) void download(model);
        }}
      >
        <strong className="text-foreground">{largeWarning?.display_name}</strong> ({largeWarning?.size_label}) is very
        slow without GPU acceleration. We recommend <strong className="text-foreground">Base English</strong> for the
        best CPU experience.
      </ConfirmDialog>

      <ConfirmDialog
        open={confirmDelete !== null}
        title={`Delete ${confirmDelete?.display_name ?? ""}?`}
        icon={<Trash2 size={18} aria-hidden className="text-destructive" />}
        confirmLabel="Delete"
        tone="danger"
        onCancel={() => setConfirmDelete(null)}
        onConfirm={() => {
          if (confirmDelete) void remove(confirmDelete);
        }}
      >
        This will free {confirmDelete?.size_label} of disk space. You can re-download it anytime.
        {confirmDelete?.active &&
          " It's your active model — Tindlewick will switch to another downloaded model, or you'll need to download one before dictating."}
      </ConfirmDialog>
    </section>
  );
}

function ModelSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div role="group" aria-label={title}>
      <h3 className="mb-2 text-xs font-medium tracking-wide text-foreground-muted uppercase">{title}</h3>
      <ul className="flex flex-col gap-2">{children}</ul>
    </div>
  );
}

interface ModelRowProps {
  model: ModelInfo;
  place: EnginePlace;
  showActive?: boolean;
  children: ReactNode;
}

function ModelRow({ model, place, showActive = false, children }: ModelRowProps) {
  const recommendation = modelRecommendation(model.model_type, place);
  return (
    <li className="surface flex items-start gap-3 rounded-xl p-3.5" aria-label={model.display_name}>
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-1.5">
          <span className="text-sm font-medium">{model.display_name}</span>
          <span className="text-xs text-foreground-muted">{model.size_label}</span>
          <Tag>{model.english_only ? "English" : "99 languages"}</Tag>
          {recommendation && <Tag tone="primary">{recommendation}</Tag>}
          {showActive && model.active && <Tag tone="success">Active</Tag>}
        </div>
        <p className="mt-1 text-xs leading-relaxed text-foreground-muted">{MODEL_DESCRIPTIONS[model.model_type]}</p>
        <div className="mt-2 flex gap-4">
          <Rating label="Speed" value={model.speed_rating} />
          <Rating label="Accuracy" value={model.accuracy_rating} />
        </div>
      </div>
      <div className="flex shrink-0 items-center gap-1.5">{children}</div>
    </li>
  );
}

function Tag({ children, tone }: { children: ReactNode; tone?: "primary" | "success" }) {
  const colours =
    tone === "primary"
      ? "bg-primary/15 text-primary"
      : tone === "success"
        ? "bg-success/15 text-success"
        : "bg-secondary text-foreground-secondary";
  return <span className={`rounded-full px-1.5 py-px text-[10px] font-medium ${colours}`}>{children}</span>;
}

function Rating({ label, value }: { label: string; value: number }) {
  return (
    <span className="flex items-center gap-1.5 text-[10px] text-foreground-muted" aria-label={`${label} ${value} of 5`} role="img">
      {label}
      <span className="flex gap-0.5" aria-hidden>
        {[0, 1, 2, 3, 4].map((i) => (
          <span key={i} className={`h-1.5 w-1.5 rounded-full ${i < value ? "bg-primary" : "bg-secondary"}`} />
        ))}
      </span>
    </span>
  );
}

export function Spinner({ label }: { label: string }) {
  return <Loader2 size={16} className="animate-spin text-foreground-muted" aria-label={label} role="img" />;
}
