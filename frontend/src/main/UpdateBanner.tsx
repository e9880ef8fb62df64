// The strip at the bottom of the main layout that offers a downloaded
// update: its version and changelog summary, What's New, "Restart to update"
// (which waits for a running model download, restartGate.ts) and a dismissal
// for this version; then the install's progress or failure.

import { Clock, RefreshCw, Sparkles, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import * as api from "../lib/api";
import { errorText } from "../lib/errors";
import { getChangelogSummary } from "../shared/changelog";
import { dismissUpdate, installUpdate } from "../shared/updates";
import { useUpdater } from "../shared/useUpdater";
import { RestartGate, STALENESS_CHECK_MS, type PendingRestart } from "./updates/restartGate";

export interface UpdateBannerProps {
  /** called with the running version: the frame opens What's New since it */
  onShowWhatsNew: (version: string) => void;
}

export function UpdateBanner({ onShowWhatsNew }: UpdateBannerProps) {
  const status = useUpdater();
  const [summary, setSummary] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingRestart | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [dismissed, setDismissed] = useState<string | null>(null);
  const runningVersion = useRef<string>("");
  const gate = useRef<RestartGate | null>(null);
  if (gate.current === null) {
    gate.current = new RestartGate({
      now: () => Date.now(),
      install: () => {
        installUpdate().catch((failure: unknown) => setError(errorText(failure)));
      },
      onPending: setPending,
    });
  }

  useEffect(() => {
    let gone = false;
    api.appVersion().then(
      (version) => {
        if (!gone) runningVersion.current = version;
      },
      () => {},
    );
    return () => {
      gone = true;
    };
  }, []);

  useEffect(() => {
    const restart = gate.current!;
    let gone = false;
    const stops: (() => void)[] = [];
    const keep = (stop: () => void) => (gone ? stop() : stops.push(stop));
    api.onModelDownloadProgress((p) => restart.progress(p.model, p.percentage)).then(keep, () => {});
    api.onModelDownloadComplete(() => restart.complete()).then(keep, () => {});
    const timer = window.setInterval(() => restart.check(), STALENESS_CHECK_MS);
    return () => {
      gone = true;
      window.clearInterval(timer);
      for (const stop of stops) stop();
    };
  }, []);

  const readyVersion = status.status === "ready" ? status.version : null;
  useEffect(() => {
    setSummary(null);
    if (readyVersion === null) return;
    let current = true;
    getChangelogSummary(readyVersion).then((text) => {
      if (current) setSummary(text);
    });
    return () => {
      current = false;
    };
  }, [readyVersion]);

  const restart = () => {
    setError(null);
    gate.current!.restart();
  };

  const dismiss = (version: string) => {
    setDismissed(version);
    dismissUpdate(version).catch(() => {});
  };

  const readyShown = status.status === "ready" && status.version !== dismissed;
  if (!readyShown && status.status !== "installing" && pending === null && error === null) return null;

  let content;
  if (pending !== null) {
    content = (
      <div className="flex flex-1 items-center gap-3">
        <Clock aria-hidden="true" className="h-4 w-4 shrink-0 text-warning" />
        <p className="text-sm">Restarting to update after {pending.model} finishes downloading…</p>
        <div className="h-1.5 w-24 overflow-hidden rounded-full bg-secondary" aria-hidden="true">
          <div className="h-full bg-primary" style={{ width: `${pending.progress}%` }} />
        </div>
        <span className="text-xs text-foreground-muted tabular-nums">{pending.progress}%</span>
      </div>
    );
  } else if (status.status === "installing") {
    content = (
      <div className="flex flex-1 items-center gap-3">
        <RefreshCw aria-hidden="true" className="h-4 w-4 shrink-0 animate-spin text-primary" />
        <p className="text-sm">Installing update. Tindlewick will restart…</p>
      </div>
    );
  } else if (status.status === "ready" && readyShown) {
    const version = status.version;
    content = (
      <>
        <div className="flex min-w-0 flex-1 items-center gap-2 text-sm">
          <Sparkles aria-hidden="true" className="h-4 w-4 shrink-0 text-accent" />
          <p className="min-w-0 truncate">
            <span className="font-mono font-medium">v{version}</span>
            {status.beta && (
              <span className="ml-1.5 rounded bg-warning/20 px-1 py-px text-[10px] font-semibold text-warning">BETA</span>
            )}
            {summary !== null ? ` — ${summary}` : " is downloaded"}
          </p>
          <button
            type="button"
            onClick={() => onShowWhatsNew(runningVersion.current)}
            className="shrink-0 text-accent underline underline-offset-2 hover:opacity-80"
          >
            What's New
          </button>
        </div>
        <div className="flex shrink-0 items-center gap-2">
          {error !== null && (
            <span className="max-w-48 truncate text-xs text-destructive" title={error}>
              {error}
            </span>
          )}
          <button
            type="button"
            onClick={restart}
            className="rounded-md bg-primary px-3 py-1 text-xs font-medium text-primary-foreground hover:bg-primary-hover"
          >
            Restart to update
          </button>
          <button
            type="button"
            aria-label="Dismiss update notification"
            onClick={() => dismiss(version)}
            className="rounded p-1 text-foreground-muted hover:bg-background-hover hover:text-foreground"
          >
            <X aria-hidden="true" className="h-4 w-4" />
          </button>
        </div>
      </>
    );
  } else {
    content = <span className="flex-1 text-sm text-destructive">Update failed: {error}</span>;
  }

  return (
    <div
      role="status"
      aria-label="Update"
      className="flex shrink-0 items-center gap-3 border-t border-border bg-background-secondary px-4 py-2 text-foreground"
    >
      {content}
    </div>
  );
}
