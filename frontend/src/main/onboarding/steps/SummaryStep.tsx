// Step 8: what was set up, and where the model and the engine are.

import { CheckCircle2, Loader2 } from "lucide-react";
import type { RecordingMode } from "../../../lib/types";
import { formatBytes } from "../../../lib/format";
import { downloadPercent, formatEta } from "../onboardingModel";
import type { ModelPreparation } from "../useModelPreparation";

export interface SummaryStepProps {
  modelName: string;
  hotkey: string;
  mode: RecordingMode;
  autoPaste: boolean;
  prep: ModelPreparation;
}

export function SummaryStep({ modelName, hotkey, mode, autoPaste, prep }: SummaryStepProps) {
  const rows: Array<[string, string]> = [
    ["Model", modelName],
    ["Hotkey", hotkey],
    ["Recording", mode === "push_to_talk" ? "Push to talk" : "Toggle"],
    ["Auto-paste", autoPaste ? "On" : "Off"],
  ];
  return (
    <div className="flex flex-col items-center gap-4">
      <CheckCircle2 size={56} className="text-success" aria-hidden="true" />
      <h1 className="text-2xl font-semibold text-foreground">You're All Set</h1>
      <p className="text-sm text-foreground-secondary">Here's a summary of your configuration.</p>
      <dl className="w-full divide-y divide-border rounded-xl border border-border text-sm">
        {rows.map(([name, value]) => (
          <div key={name} className="flex justify-between px-4 py-2">
            <dt className="text-foreground-secondary">{name}</dt>
            <dd className="font-medium text-foreground">{value}</dd>
          </div>
        ))}
      </dl>
      <div className="w-full text-sm">
        <SummaryStatus prep={prep} />
      </div>
      <p className="text-center text-xs text-foreground-muted">
        Want better accuracy later? <span className="font-medium text-foreground-secondary">Settings → Speech &amp; Models</span>{" "}
        has larger speech models you can download anytime — they're more accurate but slower.
      </p>
    </div>
  );
}

function SummaryStatus({ prep }: { prep: ModelPreparation }) {
  if (prep.download === "downloading") {
    const percent = Math.round(prep.progress?.percentage ?? 0);
    const eta = prep.eta !== null && prep.eta > 1 ? ` · ~${formatEta(prep.eta)} left` : "";
    return (
      <div role="status" className="space-y-1">
        <p className="text-foreground">Downloading model…</p>
        <div className="h-1.5 overflow-hidden rounded-full bg-background-tertiary">
          <div className="h-full bg-accent" style={{ width: `${downloadPercent(prep.progress)}%` }} />
        </div>
        <p className="text-xs text-foreground-muted">
          {percent}%{eta}
          {prep.progress &&
            ` · ${formatBytes(prep.progress.downloaded_bytes)} / ${formatBytes(prep.progress.total_bytes)}`}
        </p>
      </div>
    );
  }
  if (prep.download === "error") return <Failure message={prep.downloadError} retry="Retry download" onRetry={prep.retryDownload} />;
  if (prep.engine === "preloading")
    return (
      <p role="status" className="flex items-center gap-2 text-foreground-secondary">
        <Loader2 size={16} className="animate-spin" aria-hidden="true" /> Loading speech engine…
      </p>
    );
  if (prep.engine === "error") return <Failure message={prep.engineError} retry="Retry" onRetry={prep.retryEngine} />;
  if (prep.engine === "ready")
    return (
      <p role="status" className="text-center font-medium text-success">
        Ready to go!
      </p>
    );
  if (prep.download === "complete")
    return (
      <p role="status" className="flex items-center gap-2 text-foreground-secondary">
        <Loader2 size={16} className="animate-spin" aria-hidden="true" /> Preparing engine…
      </p>
    );
  return null;
}

function Failure({ message, retry, onRetry }: { message: string | null; retry: string; onRetry: () => void }) {
  return (
    <div role="alert" className="flex items-center gap-3 text-destructive">
      <span className="flex-1">{message}</span>
      <button type="button" onClick={onRetry} className="font-medium text-foreground underline">
        {retry}
      </button>
    </div>
  );
}
