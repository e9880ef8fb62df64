// The pill's arithmetic and its state machine as plain functions: what each
// native event does to the capsule, how wide the capsule is, its colours, the
// timer's text and colour. The components in this folder only render what
// these return and carry out the effects they name (timers, cues), so the
// rules are tested without a page.

import { dictationFailure } from "../shared/dictationFailure";
import { phaseAfter, type DictationPhase } from "../shared/dictationPhase";

export type PillState = "idle" | "recording" | "transcribing" | "processing" | "done" | "error";
export type IdleStyle = "wordmark" | "orb";
export type Cue = "start" | "stop" | "complete";

/** The live transcript while the user speaks: words committed so far and the tentative tail. */
export interface LiveText {
  committed: string;
  tail: string;
  /** the tail continues the last committed word (no space between them) */
  tailGlued: boolean;
}

/** What the events change (the timer's seconds and the hover live in the component). */
export interface PillCore {
  state: PillState;
  errorLabel: string | null;
  liveText: LiveText | null;
  /** 0 to 1 */
  level: number;
  soundCuesOn: boolean;
  hideWhenIdle: boolean;
  idleStyle: IdleStyle;
}

export const INITIAL_CORE: PillCore = {
  state: "idle",
  errorLabel: null,
  liveText: null,
  level: 0,
  soundCuesOn: false,
  hideWhenIdle: false,
  idleStyle: "wordmark",
};

/** What the component must do after an event, besides showing the new core. */
export interface PillEffects {
  /** start: remember now and count from 0; stop: stop counting */
  timer?: "start" | "stop";
  /** set the shown seconds to 0 */
  resetElapsed?: boolean;
  /** cancel: drop the pending return to idle; restart: replace it with a new one */
  pendingReturn?: "cancel" | "restart";
  cue?: Cue;
}

/** How long the check mark stays before the pill returns to idle. */
export const DONE_HOLD_MS = 600;
/** How often the timer re-reads the clock. */
export const TIMER_REFRESH_MS = 200;
/** How long "Update ready" shows by itself after an update becomes ready. */
export const UPDATE_LABEL_MS = 6000;
/** How long a press shows as pressed. */
export const PRESS_FEEDBACK_MS = 200;
/** The halo's and the update dot's pulses: one cycle each (they rest as shared/restingMotion.ts says). */
export const HALO_PULSE_MS = 3500;
export const DOT_PULSE_MS = 2400;

/** The error strip's text for each error event (in this system's Linux words). */
export const ERROR_LABELS: Readonly<Record<string, string>> = {
  "pipeline-error": "Dictation failed",
  "recording-error": "Mic error",
  // There is no permission to grant here: typing needs the display server's
  // XTEST; the text waits on the clipboard.
  "paste-elevation-blocked": "Can't type here — Ctrl+V to paste",
  "paste-target-gone": "Window closed — Ctrl+V to paste",
  "paste-focus-lost": "Couldn't refocus — Ctrl+V to paste",
  "hotkey-busy": "Still finishing — press again",
};

/**
 * The error strip's text for an error event: a failed dictation says why in
 * a few words (its payload is the pipeline's full text); the others have
 * their fixed label.
 */
export function errorLabelFor(event: string, payload: unknown): string | undefined {
  if (event === "pipeline-error" && typeof payload === "string") return dictationFailure(payload).label;
  return ERROR_LABELS[event];
}

/** Every event the default pill listens for. */
export const AURORA_EVENTS = [
  "recording-started",
  "audio-level",
  "live-partial",
  "recording-stopped",
  "transcribing",
  "transcription-complete",
  "processing-started",
  "processing-complete",
  "processing-error",
  "pipeline-complete",
  "pipeline-aborted",
  ...Object.keys(ERROR_LABELS),
  "sound-cues-changed",
  "hide-pill-when-idle-changed",
  "pill-idle-style-changed",
] as const;

/** The level an `audio-level` payload shows: min(1, sqrt(12 x level)); null for a payload that is not a number. */
export function levelFromPayload(payload: unknown): number | null {
  if (typeof payload !== "number" || !Number.isFinite(payload)) return null;
  return Math.min(1, Math.sqrt(12 * Math.max(0, payload)));
}

/** The live text a `live-partial` payload holds; null when both parts are empty. */
export function liveTextFromPayload(payload: unknown): LiveText | null {
  const p = (payload ?? {}) as { committed?: unknown; tail?: unknown; tail_glued?: unknown };
  const committed = typeof p.committed === "string" ? p.committed : "";
  const tail = typeof p.tail === "string" ? p.tail : "";
  if (committed === "" && tail === "") return null;
  return { committed, tail, tailGlued: Boolean(p.tail_glued) };
}

export function isIdleStyle(value: unknown): value is IdleStyle {
  return value === "wordmark" || value === "orb";
}

/** The dictation phase the pill's state stands for. */
const PILL_PHASE: Readonly<Record<PillState, DictationPhase>> = {
  idle: "idle",
  recording: "recording",
  transcribing: "transcribing",
  processing: "processing",
  done: "finished",
  error: "failed",
};

/**
 * What the pill shows for each phase: the check mark as soon as the text is
 * in; a failed rewrite (the plain transcript is still delivered) and a failed
 * run that was given up show nothing at all.
 */
const PILL_SHOWS: Readonly<Record<DictationPhase, PillState>> = {
  idle: "idle",
  recording: "recording",
  transcribing: "transcribing",
  processing: "processing",
  finished: "done",
  delivered: "done",
  failed: "error",
  "failed-ended": "idle",
  "rewrite-failed": "idle",
};

/** The pill's state after a native event, or null when the event leaves it. */
function stateAfter(state: PillState, event: string): PillState | null {
  const phase = phaseAfter(PILL_PHASE[state], event);
  return phase === null ? null : PILL_SHOWS[phase];
}

function doneStep(core: PillCore, state: PillState): { next: PillCore; effects: PillEffects } {
  return { next: { ...core, state }, effects: { resetElapsed: true, pendingReturn: "restart" } };
}

/**
 * One native event (or one of the pill's own steps: "return-idle" when the
 * pending return fires, "dismiss" from the error strip) applied to the core.
 * Events the pill does not follow change nothing.
 */
export function reducePillEvent(
  core: PillCore,
  event: string,
  payload: unknown,
): { next: PillCore; effects: PillEffects } {
  // The pill takes its cue from pipeline-complete, not its state: the
  // check mark has shown since the text came in.
  const after = event === "pipeline-complete" ? null : stateAfter(core.state, event);
  const state = after ?? core.state;
  const errorLabel = errorLabelFor(event, payload);
  if (errorLabel !== undefined)
    return {
      next: { ...core, state, errorLabel },
      effects: { timer: "stop", pendingReturn: "cancel", resetElapsed: true },
    };
  switch (event) {
    case "recording-started":
      return {
        next: { ...core, state, liveText: null, errorLabel: null },
        effects: { pendingReturn: "cancel", timer: "start", resetElapsed: true, cue: "start" },
      };
    case "audio-level": {
      const level = levelFromPayload(payload);
      return { next: level === null ? core : { ...core, level }, effects: {} };
    }
    case "live-partial":
      return { next: { ...core, liveText: liveTextFromPayload(payload) }, effects: {} };
    case "recording-stopped":
      return { next: { ...core, state, level: 0 }, effects: { timer: "stop", cue: "stop" } };
    case "transcribing":
      return { next: { ...core, state }, effects: {} };
    case "transcription-complete":
      return after !== null ? doneStep(core, state) : { next: core, effects: {} };
    case "processing-started":
      return { next: { ...core, state }, effects: { pendingReturn: "cancel" } };
    case "processing-complete":
      return doneStep(core, state);
    case "processing-error":
      return { next: { ...core, state }, effects: { resetElapsed: true } };
    case "pipeline-complete":
      return { next: core, effects: { cue: "complete" } };
    case "pipeline-aborted":
      return { next: { ...core, state }, effects: { timer: "stop", resetElapsed: true } };
    case "sound-cues-changed":
      return { next: { ...core, soundCuesOn: Boolean(payload) }, effects: {} };
    case "hide-pill-when-idle-changed":
      return { next: { ...core, hideWhenIdle: Boolean(payload) }, effects: {} };
    case "pill-idle-style-changed":
      return { next: isIdleStyle(payload) ? { ...core, idleStyle: payload } : core, effects: {} };
    case "return-idle":
      return { next: { ...core, state: "idle" }, effects: {} };
    case "dismiss":
      return { next: { ...core, state: "idle", errorLabel: null }, effects: {} };
    default:
      return { next: core, effects: {} };
  }
}

export function isActive(state: PillState): boolean {
  return state !== "idle";
}

/** The orb fills the capsule by itself (no live text, no timer). */
export function isOrbAlone(core: Pick<PillCore, "state" | "liveText">): boolean {
  return isActive(core.state) && core.state !== "error" && core.liveText === null && core.state !== "recording";
}

/** The version of a downloaded update, from the updater's status (which comes from the native side as it is). */
export function readyVersionOf(status: unknown): string | null {
  const s = status as { status?: unknown; version?: unknown } | null | undefined;
  return s?.status === "ready" && typeof s.version === "string" && s.version !== "" ? s.version : null;
}

export function showsUpdateLabel(state: PillState, readyVersion: string | null, recentlyReady: boolean, hovered: boolean) {
  return !isActive(state) && readyVersion !== null && (recentlyReady || hovered);
}

/** The capsule's width in CSS pixels: the first rule that applies. */
export function capsuleWidth(
  core: Pick<PillCore, "state" | "liveText" | "idleStyle">,
  showUpdateLabel: boolean,
): number {
  if (showUpdateLabel) return 158;
  if (isActive(core.state)) {
    if (core.state === "error" || core.liveText !== null) return 240;
    if (core.state === "recording") return 112;
    return 44;
  }
  return core.idleStyle === "orb" ? 44 : 140;
}

/** Whether the window should show: always, unless hidden while idle ("done" and "error" are not idle). */
export function pillVisible(state: PillState, hideWhenIdle: boolean): boolean {
  return !hideWhenIdle || state !== "idle";
}

export const STATE_COLOURS: Readonly<Record<PillState, { ring: string; glow: string }>> = {
  idle: { ring: "#f97316", glow: "#06b6d4" },
  recording: { ring: "#f43f3f", glow: "#f97316" },
  transcribing: { ring: "#f5b80b", glow: "#f5b80b" },
  processing: { ring: "#8b5cf6", glow: "#8b5cf6" },
  done: { ring: "#22c55e", glow: "#22c55e" },
  error: { ring: "#f59e0b", glow: "#f59e0b" },
};

export const COLOURS = {
  capsule: "#050814",
  orange: "#f97316",
  amber: "#f59e0b",
  sky: "#27B8FD",
  text: "#E8ECF2",
  timerLate: "#FCD34D",
} as const;

/** The capsule's three-part shadow: drop shadow, glow in the state's colour, inset ring. */
export function capsuleShadow(state: PillState, pressed: boolean): string {
  const { ring, glow } = STATE_COLOURS[state];
  if (pressed) return `0 6px 32px rgba(0,0,0,0.75), 0 0 18px ${glow}55, inset 0 0 0 1.5px ${ring}99`;
  const spread = state === "recording" ? 16 : 10;
  return `0 3px 20px rgba(0,0,0,0.6), 0 0 ${spread}px ${glow}40, inset 0 0 0 1.5px ${ring}80`;
}

/** The timer's colour: text colour up to 60 s, pale yellow above, amber above 90 s. */
export function timerColour(seconds: number): string {
  if (seconds > 90) return COLOURS.amber;
  if (seconds > 60) return COLOURS.timerLate;
  return COLOURS.text;
}

/** "mm:ss" with two-digit minutes that grow beyond two digits when needed. */
export function formatElapsed(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const minutes = Math.floor(whole / 60);
  const rest = whole % 60;
  return `${String(minutes).padStart(2, "0")}:${String(rest).padStart(2, "0")}`;
}

/** What a screen reader hears for the capsule's state. */
export function stateDescription(core: Pick<PillCore, "state" | "errorLabel">): string {
  switch (core.state) {
    case "idle":
      return "Ready";
    case "recording":
      return "Recording";
    case "transcribing":
      return "Transcribing";
    case "processing":
      return "Processing";
    case "done":
      return "Done";
    case "error":
      return core.errorLabel ? `Error: ${core.errorLabel}` : "Error";
  }
}

// ---- The legacy bar ----

export type LegacyState = "idle" | "recording" | "transcribing" | "processing";
export const LEGACY_BAR_COUNT = 16;

export interface LegacyCore {
  state: LegacyState;
  bars: number[];
}

export const INITIAL_LEGACY: LegacyCore = { state: "idle", bars: new Array<number>(LEGACY_BAR_COUNT).fill(0) };

export const LEGACY_EVENTS = [
  "recording-started",
  "recording-stopped",
  "audio-level",
  "transcribing",
  "processing-started",
  "transcription-complete",
  "processing-complete",
  "processing-error",
] as const;

/** What the legacy bar shows for each phase: it has no done or error state of its own. */
const LEGACY_SHOWS: Readonly<Record<DictationPhase, LegacyState>> = {
  idle: "idle",
  recording: "recording",
  transcribing: "transcribing",
  processing: "processing",
  finished: "idle",
  delivered: "idle",
  failed: "idle",
  "failed-ended": "idle",
  "rewrite-failed": "idle",
};

export function reduceLegacyEvent(
  core: LegacyCore,
  event: string,
  payload: unknown,
): { next: LegacyCore; effects: Pick<PillEffects, "timer" | "resetElapsed"> } {
  const after = phaseAfter(core.state, event);
  const state = after === null ? core.state : LEGACY_SHOWS[after];
  switch (event) {
    case "recording-started":
      return { next: { ...core, state }, effects: { timer: "start", resetElapsed: true } };
    case "recording-stopped":
      return {
        next: { state, bars: new Array<number>(LEGACY_BAR_COUNT).fill(0) },
        effects: { timer: "stop" },
      };
    case "audio-level": {
      const level = levelFromPayload(payload);
      if (level === null) return { next: core, effects: {} };
      return { next: { ...core, bars: [...core.bars.slice(1), level] }, effects: {} };
    }
    case "transcribing":
    case "processing-started":
      return { next: { ...core, state }, effects: {} };
    case "transcription-complete":
      return { next: after !== null ? { ...core, state } : core, effects: {} };
    case "processing-complete":
    case "processing-error":
      return { next: { ...core, state }, effects: { resetElapsed: true } };
    default:
      return { next: core, effects: {} };
  }
}

/** One legacy bar of level v: its height in px, colour (sky blue at 0, yellow at 1), opacity and glow. */
export function legacyBarStyle(v: number): { height: number; color: string; opacity: number; glow: string | null } {
  const color = `rgb(${Math.round(39 + 216 * v)}, ${Math.round(184 + 15 * v)}, ${Math.round(253 - 253 * v)})`;
  return { height: Math.max(2, 11 * v), color, opacity: 0.6 + 0.4 * v, glow: v > 0.4 ? `0 0 4px ${color}` : null };
}
