// The status strip over every view but Record while a dictation runs or has
// just ended: a coloured line, the state, the wave (or the result or error),
// the elapsed time or word count, and the provider and mode. While mounted it
// writes the elapsed recording time into the store every 100 ms and resets
// the status 1.5 s after "done" and 3 s after "error"; unmounted, it does
// neither, so on the Record view "done" and "error" stay until the next change.

import { CircleCheck, CircleX, Loader2 } from "lucide-react";
import { motion, useMotionValue, useSpring } from "motion/react";
import { useEffect } from "react";
import { useDictationStore, type DictationStatus } from "../../lib/stores/dictationStore";
import { useNoticeStore } from "../../lib/stores/noticeStore";
import { useProviderStore } from "../../lib/stores/providerStore";
import { findMode } from "../../lib/tables/processingModes";
import { findProvider } from "../../lib/tables/providers";
import type { DiagnosticRecord } from "../../lib/types";
import { dictationFailure } from "../../shared/dictationFailure";
import { displayLevel } from "../../shared/orbMeterModel";
import { StripWave } from "./StripWave";

export const DURATION_TICK_MS = 100;
export const DONE_RESET_MS = 1500;
export const ERROR_RESET_MS = 3000;

const COLOURS: Record<Exclude<DictationStatus, "idle">, string> = {
  recording: "#FFC700",
  transcribing: "#27B8FD",
  processing: "#FFC700",
  done: "#22C55E",
  error: "#EF4444",
};

const LABELS: Record<Exclude<DictationStatus, "idle">, string> = {
  recording: "Recording",
  transcribing: "Transcribing",
  processing: "Processing",
  done: "Complete",
  error: "Error",
};

/** Seconds as minutes and two-digit seconds: 65 gives "1:05". */
export function elapsedText(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

/** A failed dictation's reason in a few words (the banner has the full text); "" for anything else. */
function failureReason(diagnostic: DiagnosticRecord | null): string {
  return diagnostic?.kind === "dictation_failed" ? dictationFailure(diagnostic.message ?? "").label : "";
}

/** The strip's right label: "Provider · Mode" with a provider, else "Voice to Text". */
export function stripLabel(provider: string, mode: string, customModes: Parameters<typeof findMode>[1]): string {
  if (provider === "none") return "Voice to Text";
  return `${findProvider(provider).name} · ${findMode(mode, customModes).name}`;
}

function Indicator({ status }: { status: Exclude<DictationStatus, "idle"> }) {
  const colour = COLOURS[status];
  if (status === "recording")
    return (
      <motion.span
        className="block h-2.5 w-2.5 rounded-full"
        style={{ backgroundColor: colour }}
        animate={{ scale: [1, 1.3, 1], opacity: [1, 0.6, 1] }}
        transition={{ duration: 1.2, repeat: Infinity, ease: "easeInOut" }}
      />
    );
  if (status === "transcribing" || status === "processing")
    return <Loader2 size={14} className="animate-spin" style={{ color: colour }} aria-hidden="true" />;
  if (status === "done")
    return (
      <motion.span initial={{ scale: 0 }} animate={{ scale: 1 }} transition={{ type: "spring", stiffness: 500, damping: 18 }}>
        <CircleCheck size={14} style={{ color: colour }} aria-hidden="true" />
      </motion.span>
    );
  return <CircleX size={14} style={{ color: colour }} aria-hidden="true" />;
}

export function MiniStatusStrip() {
  const status = useDictationStore((s) => s.status);
  const duration = useDictationStore((s) => s.duration);
  const lastResult = useDictationStore((s) => s.lastResult);
  const errorMessage = useNoticeStore((s) => s.errorMessage);
  const diagnostic = useDictationStore((s) => s.diagnostic);
  const audioLevel = useDictationStore((s) => s.audioLevel);
  const provider = useProviderStore((s) => s.activeProvider);
  const mode = useProviderStore((s) => s.processingMode);
  const customModes = useProviderStore((s) => s.customModes);

  const target = useMotionValue(0);
  const level = useSpring(target, { stiffness: 140, damping: 14, mass: 0.6 });
  useEffect(() => target.set(status === "recording" ? displayLevel(audioLevel) : 0), [target, status, audioLevel]);

  useEffect(() => {
    const store = useDictationStore.getState();
    if (status === "recording") {
      const startedAt = Date.now();
      const timer = setInterval(() => store.setDuration((Date.now() - startedAt) / 1000), DURATION_TICK_MS);
      return () => clearInterval(timer);
    }
    if (status === "done" || status === "error") {
      const timer = setTimeout(() => useDictationStore.getState().reset(), status === "done" ? DONE_RESET_MS : ERROR_RESET_MS);
      return () => clearTimeout(timer);
    }
    return undefined;
  }, [status]);

  if (status === "idle") return null;
  const colour = COLOURS[status];
  const busy = status === "recording" || status === "transcribing" || status === "processing";

  return (
    <div role="status" aria-label="Dictation status" className="overflow-hidden">
      <div className="h-0.5" style={{ backgroundColor: colour }} />
      <div className="flex h-12 items-center gap-3 bg-[#0b0f17] px-4 text-xs text-white">
        <div className="flex w-28 shrink-0 items-center gap-2">
          <Indicator status={status} />
          <span className="font-medium">{LABELS[status]}</span>
        </div>
        <div className="flex min-w-0 flex-1 justify-center">
          {busy && (
            <div
              style={{
                maskImage: "linear-gradient(90deg, transparent, #000 8%, #000 92%, transparent)",
                WebkitMaskImage: "linear-gradient(90deg, transparent, #000 8%, #000 92%, transparent)",
              }}
            >
              <StripWave level={level} state={status} width={300} height={28} />
            </div>
          )}
          {status === "done" && (
            <span className="truncate text-white/85">{typeof lastResult?.text === "string" ? lastResult.text : ""}</span>
          )}
          {status === "error" && <span className="truncate text-red-300">{errorMessage ?? failureReason(diagnostic)}</span>}
        </div>
        <div className="flex shrink-0 items-center gap-3">
          {status === "recording" && (
            <span className="font-mono tabular-nums" style={{ color: colour }}>
              {elapsedText(duration)}
            </span>
          )}
          {status === "done" && typeof lastResult?.word_count === "number" && (
            <span className="text-white/85">{`${lastResult.word_count} words`}</span>
          )}
          <span className="text-[11px] text-white/60">{stripLabel(provider, mode, customModes)}</span>
        </div>
      </div>
    </div>
  );
}
