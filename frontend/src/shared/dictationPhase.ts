// Where a dictation is, as the native events tell it: one pure rule that both
// pages follow. Each page feeds the events it listens for and shows a phase
// in its own way (the pill and the main window do not show the same thing
// for every phase); the phases are fine enough for both.
//
// The phases:
//   idle            nothing runs
//   recording       the microphone is open
//   transcribing    the recording has stopped; speech is being turned into text
//   processing      the transcript is being rewritten
//   finished        the transcript (or its rewrite) is in and is being delivered
//   delivered       the run is complete and its result recorded
//   failed          the run failed, or an action of it did
//   failed-ended    a failed run that has since been given up
//   rewrite-failed  the rewrite failed; the run goes on with the plain transcript

export type DictationPhase =
  | "idle"
  | "recording"
  | "transcribing"
  | "processing"
  | "finished"
  | "delivered"
  | "failed"
  | "failed-ended"
  | "rewrite-failed";

/** The events that end or interrupt a run with a failure. */
export const FAILURE_EVENTS: ReadonlySet<string> = new Set([
  "pipeline-error",
  "recording-error",
  "paste-elevation-blocked",
  "paste-target-gone",
  "paste-focus-lost",
  "hotkey-busy",
]);

/** The phases in which a run is under way, which an aborted run leaves for idle. */
const UNDER_WAY: ReadonlySet<DictationPhase> = new Set(["recording", "transcribing", "processing", "finished"]);

/**
 * The phase after `event`, or null when the event leaves the phase as it is
 * (an event this rule does not follow, or one that does not apply now).
 */
export function phaseAfter(phase: DictationPhase, event: string): DictationPhase | null {
  if (FAILURE_EVENTS.has(event)) return "failed";
  switch (event) {
    case "recording-started":
      return "recording";
    case "recording-stopped":
    case "transcribing":
      return "transcribing";
    case "transcription-complete":
      // The microphone test sends one too, outside any run.
      return phase === "transcribing" ? "finished" : null;
    case "processing-started":
      return "processing";
    case "processing-complete":
      return "finished";
    case "processing-error":
      return "rewrite-failed";
    case "pipeline-complete":
      return "delivered";
    case "pipeline-aborted":
      if (UNDER_WAY.has(phase)) return "idle";
      return phase === "failed" ? "failed-ended" : null;
    default:
      return null;
  }
}
