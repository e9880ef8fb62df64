// The strip under the title bar that follows any model download for the life
// of the main layout: its progress while it runs, then "Model downloaded
// successfully" for 3 seconds (a new progress event replaces the message), or,
// when it failed, the reason with "Try again" until the user retries or
// dismisses it (or another download is heard).

import { AlertCircle, CheckCircle2, Download, X } from "lucide-react";
import { useEffect, useState } from "react";
import * as api from "../../lib/api";
import { formatBytes } from "../../lib/format";
import type { DownloadFailure, DownloadProgress } from "../../lib/types";
import { useSubscription } from "../../lib/useSubscription";
import { downloadFailureText, restartDownload } from "./downloadFailure";
import { ProgressBar } from "./ProgressBar";

/** How long the done message stays. */
export const DOWNLOAD_DONE_MS = 3000;

// The live region carries no label of its own and its texts are paragraphs:
// WebKitGTK's accessibility tree then reads them ("Downloading …", "Model
// downloaded successfully"), where a label or bare spans hide them.
export function DownloadToast() {
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  // A new number per completion, so a second completion restarts the 3 s.
  const [done, setDone] = useState<number | null>(null);
  const [failure, setFailure] = useState<DownloadFailure | null>(null);

  useSubscription(api.onModelDownloadProgress, (payload) => {
    setProgress(payload);
    setDone(null);
    setFailure(null);
  });
  useSubscription(api.onModelDownloadComplete, () => {
    setProgress(null);
    setFailure(null);
    setDone((n) => (n ?? 0) + 1);
  });
  useSubscription(api.onModelDownloadFailed, (payload) => {
    setProgress(null);
    setDone(null);
    setFailure(payload);
  });

  function retry(failed: DownloadFailure) {
    setFailure(null);
    // A new failure comes back as its own event.
    restartDownload(failed).catch((e) => console.error("[DownloadToast] Download failed:", e));
  }

  useEffect(() => {
    if (done === null) return;
    const timer = setTimeout(() => setDone(null), DOWNLOAD_DONE_MS);
    return () => clearTimeout(timer);
  }, [done]);

  if (progress) {
    return (
      <div role="status" className="flex items-center gap-3 border-b border-border bg-background-secondary px-4 py-1.5 text-xs">
        <Download size={14} aria-hidden className="animate-pulse text-primary" />
        <p className="min-w-0 truncate font-medium">Downloading {progress.model}…</p>
        <ProgressBar percentage={progress.percentage} label={`Downloading ${progress.model}`} className="w-full max-w-[200px] flex-1" />
        <p className="tabular-nums text-foreground-secondary">{Math.round(progress.percentage)}%</p>
        <p className="tabular-nums text-foreground-muted">
          {formatBytes(progress.downloaded_bytes)} / {formatBytes(progress.total_bytes)}
        </p>
      </div>
    );
  }
  if (failure) {
    return (
      <div role="alert" className="flex items-center gap-3 border-b border-border bg-destructive/10 px-4 py-1.5 text-xs">
        <AlertCircle size={14} aria-hidden className="shrink-0 text-destructive" />
        <p className="min-w-0 flex-1 font-medium text-destructive">{downloadFailureText(failure)}</p>
        <button
          type="button"
          onClick={() => retry(failure)}
          className="shrink-0 font-medium text-foreground underline underline-offset-2 hover:text-primary"
        >
          Try again
        </button>
        <button
          type="button"
          aria-label="Dismiss"
          onClick={() => setFailure(null)}
          className="shrink-0 rounded p-0.5 text-foreground-muted hover:bg-background-hover hover:text-foreground"
        >
          <X size={12} aria-hidden />
        </button>
      </div>
    );
  }
  if (done !== null) {
    return (
      <div role="status" className="flex items-center gap-2 border-b border-border bg-background-secondary px-4 py-1.5 text-xs">
        <CheckCircle2 size={14} aria-hidden className="text-success" />
        <p className="font-medium">Model downloaded successfully</p>
      </div>
    );
  }
  return null;
}
