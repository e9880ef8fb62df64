// The choice of recognition engine. Whisper is the engine of this build;
// the second engine (Parakeet) can be downloaded, listed and deleted, but the
// Linux build cannot run it, and the texts say so. Its card and switch appear
// only while the settings hold it (for example settings copied from another
// machine), so the user can see why dictation fails and switch back.

import { Check, Cpu, Loader2, Trash2 } from "lucide-react";
import { useEffect, useState } from "react";
import * as api from "../../lib/api";
import { errorText } from "../../lib/errors";
import type { AsrEngineKind, DownloadProgress, ParakeetModelInfo, ParakeetModelKind } from "../../lib/types";
import { useSubscription } from "../../lib/useSubscription";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { ThemedSelect } from "../components/ThemedSelect";
import { downloadFailureReason } from "./downloadFailure";
import { ProgressBar } from "./ProgressBar";

export interface EngineSelectorProps {
  engine: AsrEngineKind;
  /** the frame's engine setter */
  onEngineChange: (engine: AsrEngineKind) => void;
  /** the frame's model refresh */
  onWhisperModelsChanged: () => void | Promise<void>;
}

/** The size shown in the switch question when no Parakeet model is listed. */
const DEFAULT_PARAKEET_SIZE = "670 MB";

const EXPERIMENTAL_TOOLTIP =
  "This engine is experimental — accuracy and speed may differ from Whisper. Speech still stays on your device; we just don't recommend it as your daily driver yet.";

/** "CPU" or the GPU backend whisper.cpp was built with ("Vulkan GPU"). */
export function whisperRunsOn(backend: string | null | undefined): string {
  return !backend || backend === "CPU" ? "CPU" : `${backend} GPU`;
}

export function EngineSelector({ engine, onEngineChange, onWhisperModelsChanged }: EngineSelectorProps) {
  const [models, setModels] = useState<ParakeetModelInfo[]>([]);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [downloadingKind, setDownloadingKind] = useState<ParakeetModelKind | null>(null);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  const [deletingKind, setDeletingKind] = useState<ParakeetModelKind | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [backend, setBackend] = useState<string | null>(null);

  async function refresh() {
    try {
      setModels(await api.getAvailableParakeetModels());
    } catch (e) {
      console.error("[EngineSelector] refresh failed", e);
    }
  }

  useEffect(() => {
    void refresh();
    api.getGpuStatus().then(
      (status) => setBackend(status?.backend ?? null),
      () => {},
    );
  }, []);

  const isListed = (displayName: string) => models.some((m) => m.display_name === displayName);
  useSubscription(api.onModelDownloadProgress, (payload) => {
    if (isListed(payload.model)) setProgress(payload);
  });
  useSubscription(api.onModelDownloadComplete, (displayName) => {
    if (!isListed(displayName)) return;
    setDownloadingKind(null);
    setProgress(null);
    void refresh();
  });

  const first = models[0];

  async function switchTo(kind: AsrEngineKind) {
    try {
      await api.setAsrEngine(kind);
      onEngineChange(kind);
      await onWhisperModelsChanged();
      if (kind === "Parakeet") api.triggerParakeetPreload().catch(() => {});
    } catch (e) {
      console.error("[EngineSelector] setAsrEngine failed", e);
      setError(errorText(e));
    }
  }

  function choose(kind: AsrEngineKind) {
    if (kind === engine) return;
    setError(null);
    if (kind === "Whisper" || first?.downloaded) void switchTo(kind);
    else setConfirmOpen(true);
  }

  async function downloadAndSwitch() {
    setConfirmOpen(false);
    if (!first) {
      setError("No Parakeet variant available");
      return;
    }
    if (!first.downloaded) {
      setDownloadingKind(first.model_kind);
      setProgress({ model: first.display_name, downloaded_bytes: 0, total_bytes: 0, percentage: 0 });
      try {
        await api.downloadParakeetModel(first.model_kind);
      } catch (e) {
        console.error("[EngineSelector] download failed", e);
        setDownloadingKind(null);
        setProgress(null);
        setError(`Download failed: ${downloadFailureReason(e)}`);
        return;
      }
      setDownloadingKind(null);
      setProgress(null);
      void refresh();
    }
    await switchTo("Parakeet");
  }

  async function remove(model: ParakeetModelInfo) {
    if (deletingKind !== null) return;
    setDeletingKind(model.model_kind);
    try {
      await api.deleteParakeetModel(model.model_kind);
      await refresh();
    } catch (e) {
      console.error("[EngineSelector] delete failed", e);
      setError(errorText(e));
    } finally {
      setDeletingKind(null);
    }
  }

  const runsOn = whisperRunsOn(backend);
  const downloadingFirst = first !== undefined && downloadingKind === first.model_kind;
  const totalKnown = progress !== null && progress.total_bytes > 0;

  return (
    <section aria-label="Speech recognition engine" className="flex flex-col gap-3">
      <label className="flex flex-col gap-1.5">
        <span className="text-sm font-medium">Speech recognition engine</span>
        <ThemedSelect value={engine} onChange={(e) => choose(e.target.value as AsrEngineKind)}>
          <option value="Whisper">{runsOn === "CPU" ? "Whisper (default)" : "Whisper (default — GPU-accelerated)"}</option>
          {engine === "Parakeet" && <option value="Parakeet">Parakeet (can't run on Linux)</option>}
        </ThemedSelect>
      </label>
      <p className="text-xs leading-relaxed text-foreground-muted">
        {engine === "Parakeet"
          ? "Parakeet can't run in the Linux build of Tindlewick: its model can be downloaded, but every dictation fails while it is selected. Switch back to Whisper to dictate."
          : `Whisper runs on the ${runsOn} in this build. Choose your Whisper model below.`}
      </p>

      {error && (
        <p role="alert" className="rounded-lg bg-destructive/10 px-3 py-2 text-xs text-destructive">
          {error}
        </p>
      )}

      {engine === "Parakeet" && first && (
        <div className="surface overflow-hidden rounded-xl" role="group" aria-label={first.display_name}>
          <div className="flex items-start gap-3 p-3.5">
            <Cpu size={18} aria-hidden className="mt-0.5 text-foreground-muted" />
            <div className="min-w-0 flex-1">
              <div className="flex flex-wrap items-center gap-1.5">
                <span className="text-sm font-medium">{first.display_name}</span>
                <ExperimentalBadge />
                {first.active && (
                  <span className="rounded-full bg-success/15 px-1.5 py-px text-[10px] font-medium text-success">Active</span>
                )}
              </div>
              <p className="mt-1 text-xs text-foreground-muted">
                ~{first.size_label} on disk · int8 quantized · can't run on Linux
              </p>
            </div>
            <div className="flex shrink-0 items-center gap-1.5">
              {first.downloaded ? (
                <>
                  <Check size={16} className="text-success" aria-label="Downloaded" role="img" />
                  {deletingKind === first.model_kind ? (
                    <Loader2 size={16} className="animate-spin text-foreground-muted" aria-label="Deleting" role="img" />
                  ) : (
                    <button
                      type="button"
                      title={first.active ? "Switch to Whisper before deleting" : "Delete Parakeet model"}
                      aria-label={first.active ? "Switch to Whisper before deleting" : "Delete Parakeet model"}
                      disabled={first.active || deletingKind !== null}
                      onClick={() => void remove(first)}
                      className="rounded-md p-1.5 text-foreground-muted hover:bg-background-hover hover:text-destructive disabled:opacity-40"
                    >
                      <Trash2 size={14} aria-hidden />
                    </button>
                  )}
                </>
              ) : downloadingFirst ? (
                <span className="flex items-center gap-1.5 text-xs tabular-nums text-foreground-secondary" role="status">
                  <Loader2 size={14} aria-hidden className="animate-spin" />
                  {totalKnown ? `${Math.round(progress!.percentage)}%` : "Starting…"}
                </span>
              ) : (
                <button
                  type="button"
                  onClick={() => setConfirmOpen(true)}
                  className="rounded-lg bg-primary px-3 py-1 text-xs font-medium text-primary-foreground hover:bg-primary-hover"
                >
                  Download
                </button>
              )}
            </div>
          </div>
          {downloadingFirst && totalKnown && (
            <ProgressBar percentage={progress!.percentage} label={`Downloading ${first.display_name}`} className="rounded-none" />
          )}
        </div>
      )}

      <ConfirmDialog
        open={confirmOpen}
        title="Switch to Parakeet?"
        titleExtra={<ExperimentalBadge />}
        confirmLabel="Download & switch"
        onCancel={() => setConfirmOpen(false)}
        onConfirm={() => void downloadAndSwitch()}
      >
        Parakeet TDT 0.6B v3 is an experimental second speech engine — accuracy and behaviour may differ from Whisper.
        It needs a one-time <strong className="text-foreground">~{first?.size_label ?? DEFAULT_PARAKEET_SIZE}</strong>{" "}
        download. This Linux build can't run it yet: dictation fails while Parakeet is selected, and you can switch back
        to Whisper any time without re-downloading.
      </ConfirmDialog>
    </section>
  );
}

function ExperimentalBadge() {
  return (
    <span
      className="rounded-full bg-warning/15 px-1.5 py-px text-[10px] font-medium text-warning"
      title={EXPERIMENTAL_TOOLTIP}
    >
      Experimental
    </span>
  );
}
