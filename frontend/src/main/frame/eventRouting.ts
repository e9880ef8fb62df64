// Every dictation event the main window hears and what it does to the
// window's stores: one row per event. The subscriptions live as long as the
// window (App subscribes once at mount and ends them at unmount).

import * as api from "../../lib/api";
import { errorText } from "../../lib/errors";
import type { DictationStatus, DictationStore } from "../../lib/stores/dictationStore";
import { useNoticeStore, type NoticeStore } from "../../lib/stores/noticeStore";
import type { DiagnosticRecord, DictationEmptyResult, TranscriptionResult } from "../../lib/types";
import { listen, type UnlistenFn } from "../../shared/bridge";
import { phaseAfter, type DictationPhase } from "../../shared/dictationPhase";
import {
  PROCESSING_ERROR_PREFIX,
  deviceFallbackText,
  pasteFocusLostText,
  pasteTargetGoneText,
} from "./frameTexts";

export interface RoutingTarget {
  dictation: DictationStore;
  /** where notices show (the window's notice store unless given; the dictation store's own) */
  notices?: NoticeStore;
  /** A hotkey could not be registered (never called with an empty combination). */
  onHotkeyFailed(hotkey: string): void;
  /** A dictation came through, so the speech engine loads (a failed load shown earlier is over). */
  onEngineWorked?(): void;
}

export interface EventRoute {
  event: string;
  /** The command layer's subscription, or a listen by name; payload types differ per row. */
  subscribe(callback: (payload?: any) => void): Promise<UnlistenFn>;
  apply(payload: unknown, target: RoutingTarget, memory: RoutingMemory): void;
}

/** What the routes keep between events. */
export interface RoutingMemory {
  /**
   * The microphone-fallback notice, announced just before the recording it
   * concerns starts: the start's status change would clear it from the
   * toast, so the start shows it again.
   */
  fallbackNotice: string | null;
}

function byName(event: string) {
  return (callback: (payload: unknown) => void) => listen(event, (e) => callback(e.payload));
}

const text = (payload: unknown) => (typeof payload === "string" ? payload : errorText(payload));

function noticesOf(t: RoutingTarget) {
  return (t.notices ?? useNoticeStore).getState();
}

function diagnostic(record: DiagnosticRecord) {
  return (_payload: unknown, t: RoutingTarget) => t.dictation.getState().setDiagnostic(record);
}

/** The dictation phase the window's status stands for. */
const STATUS_PHASE: Readonly<Record<DictationStatus, DictationPhase>> = {
  idle: "idle",
  recording: "recording",
  transcribing: "transcribing",
  processing: "processing",
  done: "delivered",
  error: "failed",
};

/**
 * What the window shows for each phase: "done" once the run's result is in
 * (pipeline-complete, which also records it), idle while the text is being
 * delivered, and every failure as an error (a failed rewrite says so in the
 * toast, though the plain transcript is still delivered).
 */
const WINDOW_SHOWS: Readonly<Record<DictationPhase, DictationStatus>> = {
  idle: "idle",
  recording: "recording",
  transcribing: "transcribing",
  processing: "processing",
  finished: "idle",
  delivered: "done",
  failed: "error",
  "failed-ended": "error",
  "rewrite-failed": "error",
};

/** The phases whose start sets the status even when it shows already (a new stage clears the toast). */
const STAGES: ReadonlySet<DictationPhase> = new Set(["recording", "transcribing", "processing"]);

/**
 * The status change a native event makes, by the phase rule both pages
 * share: a new stage sets the status; any other phase change sets it only
 * when the window shows it differently (so a toast is not cleared for
 * nothing). The failures and the result set the status with their own texts
 * (setError, setFailure, setLastResult), which agree with the rule.
 */
function advance(event: string, t: RoutingTarget) {
  const store = t.dictation.getState();
  const phase = phaseAfter(STATUS_PHASE[store.status], event);
  if (phase === null) return;
  const shown = WINDOW_SHOWS[phase];
  if (shown !== store.status || STAGES.has(phase)) store.setStatus(shown);
}

/** `get_dictation_status`'s answers for a running dictation, as the window's status. */
const RUNNING_STATUS: ReadonlyMap<string, DictationStatus> = new Map([
  ["recording", "recording"],
  ["transcribing", "transcribing"],
  ["processing", "processing"],
  // Delivering the text finishes the run's work after the transcript, as a
  // rewrite does: the window shows it as processing until the run completes.
  ["pasting", "processing"],
]);

/**
 * The status a page that loads mid-dictation takes from the native side's
 * answer (events are not queued for a page that was not listening); null
 * when no dictation runs or the answer is unknown.
 */
export function runningStatusOf(native: unknown): DictationStatus | null {
  return (typeof native === "string" && RUNNING_STATUS.get(native)) || null;
}

export const EVENT_ROUTES: readonly EventRoute[] = [
  {
    event: "audio-level",
    subscribe: api.onAudioLevel,
    apply: (level, t) => t.dictation.getState().setAudioLevel(Number(level)),
  },
  {
    event: "recording-started",
    subscribe: api.onRecordingStarted,
    apply: (_p, t, memory) => {
      advance("recording-started", t);
      const store = t.dictation.getState();
      // The last dictation's failure is moot once the next one starts.
      if (store.diagnostic?.kind === "dictation_failed") store.clearDiagnostic();
      if (memory.fallbackNotice !== null) noticesOf(t).showError(memory.fallbackNotice);
      memory.fallbackNotice = null;
    },
  },
  {
    event: "transcribing",
    subscribe: api.onTranscribing,
    apply: (_p, t) => advance("transcribing", t),
  },
  {
    event: "transcription-complete",
    subscribe: api.onTranscriptionComplete,
    apply: (_p, t) => advance("transcription-complete", t),
  },
  {
    event: "processing-started",
    subscribe: api.onProcessingStarted,
    apply: (_p, t) => advance("processing-started", t),
  },
  {
    event: "processing-error",
    subscribe: api.onProcessingError,
    apply: (payload, t) => t.dictation.getState().setError(PROCESSING_ERROR_PREFIX + text(payload)),
  },
  {
    event: "pipeline-complete",
    subscribe: api.onPipelineComplete,
    apply: (payload, t) => {
      t.dictation.getState().setLastResult(payload as TranscriptionResult);
      t.onEngineWorked?.();
    },
  },
  {
    event: "pipeline-error",
    subscribe: api.onPipelineError,
    apply: (payload, t) => t.dictation.getState().setFailure(text(payload)),
  },
  {
    event: "recording-error",
    subscribe: api.onRecordingError,
    apply: (payload, t) => t.dictation.getState().setError(text(payload)),
  },
  {
    event: "pipeline-aborted",
    subscribe: byName("pipeline-aborted"),
    apply: (_p, t) => advance("pipeline-aborted", t),
  },
  {
    event: "audio-device-fallback",
    subscribe: api.onAudioDeviceFallback,
    apply: (payload, t, memory) => {
      const notice = deviceFallbackText(text(payload));
      memory.fallbackNotice = notice;
      noticesOf(t).showError(notice);
    },
  },
  {
    event: "paste-elevation-blocked",
    subscribe: api.onPasteElevationBlocked,
    apply: (payload, t) =>
      diagnostic({ kind: "elevated_target", targetTitle: (payload as { target_title?: string })?.target_title ?? "" })(
        payload,
        t,
      ),
  },
  {
    event: "dictation-empty-result",
    subscribe: api.onDictationEmptyResult,
    apply: (payload, t) => {
      const p = payload as DictationEmptyResult;
      t.dictation.getState().setDiagnostic({ kind: p.kind, audioSeconds: p.audio_seconds });
    },
  },
  {
    event: "audio-capture-failed",
    subscribe: api.onAudioCaptureFailed,
    apply: (payload, t) =>
      t.dictation
        .getState()
        .setDiagnostic({ kind: "no_input_device", selectedDevice: (payload as { selected?: string })?.selected ?? "" }),
  },
  {
    event: "dictation-capture-stalled",
    subscribe: api.onDictationCaptureStalled,
    apply: (payload, t) => {
      const p = payload as { press_seconds: number; audio_seconds: number };
      t.dictation
        .getState()
        .setDiagnostic({ kind: "capture_stalled", pressSeconds: p.press_seconds, audioSeconds: p.audio_seconds });
    },
  },
  { event: "dictation-silent-capture", subscribe: api.onDictationSilentCapture, apply: diagnostic({ kind: "silent_capture" }) },
  { event: "dictation-too-long", subscribe: api.onDictationTooLong, apply: diagnostic({ kind: "recording_too_long" }) },
  { event: "gpu-reenabled-after-crash", subscribe: api.onGpuReenabledAfterCrash, apply: diagnostic({ kind: "gpu_reenabled" }) },
  {
    event: "hotkey-registration-failed",
    subscribe: api.onHotkeyRegistrationFailed,
    apply: (payload, t) => {
      const hotkey = (payload as { hotkey?: string })?.hotkey ?? "";
      if (hotkey !== "") t.onHotkeyFailed(hotkey);
    },
  },
  {
    event: "paste-target-gone",
    subscribe: byName("paste-target-gone"),
    apply: (_p, t) => t.dictation.getState().setError(pasteTargetGoneText()),
  },
  {
    event: "paste-focus-lost",
    subscribe: byName("paste-focus-lost"),
    apply: (_p, t) => t.dictation.getState().setError(pasteFocusLostText()),
  },
];

/**
 * Subscribes every route. Resolves to one function that ends them all; a
 * call to it before the subscriptions have answered ends each as it answers.
 */
export function subscribeEventRoutes(target: RoutingTarget, routes: readonly EventRoute[] = EVENT_ROUTES) {
  const memory: RoutingMemory = { fallbackNotice: null };
  let ended = false;
  const unlistens: UnlistenFn[] = [];
  for (const route of routes) {
    void route
      .subscribe((payload) => {
        if (!ended) route.apply(payload, target, memory);
      })
      .then((unlisten) => (ended ? unlisten() : unlistens.push(unlisten)));
  }
  return () => {
    ended = true;
    for (const unlisten of unlistens.splice(0)) unlisten();
  };
}
