// The one phase rule both pages follow: events to phases, as a table.
import { describe, expect, it } from "vitest";
import { FAILURE_EVENTS, phaseAfter, type DictationPhase } from "../../../src/shared/dictationPhase";

type Row = [from: DictationPhase, event: string, to: DictationPhase | null];

const ROWS: Row[] = [
  ["idle", "recording-started", "recording"],
  ["failed", "recording-started", "recording"],
  ["delivered", "recording-started", "recording"],
  ["recording", "recording-stopped", "transcribing"],
  ["recording", "transcribing", "transcribing"],
  ["transcribing", "transcription-complete", "finished"],
  // the microphone test's transcript, outside a run
  ["idle", "transcription-complete", null],
  ["recording", "transcription-complete", null],
  ["processing", "transcription-complete", null],
  ["finished", "processing-started", "processing"],
  ["idle", "processing-started", "processing"],
  ["processing", "processing-complete", "finished"],
  ["failed", "processing-complete", "finished"],
  ["processing", "processing-error", "rewrite-failed"],
  ["recording", "processing-error", "rewrite-failed"],
  ["finished", "pipeline-complete", "delivered"],
  ["idle", "pipeline-complete", "delivered"],
  ["recording", "pipeline-aborted", "idle"],
  ["transcribing", "pipeline-aborted", "idle"],
  ["processing", "pipeline-aborted", "idle"],
  ["finished", "pipeline-aborted", "idle"],
  ["failed", "pipeline-aborted", "failed-ended"],
  ["idle", "pipeline-aborted", null],
  ["delivered", "pipeline-aborted", null],
  ["rewrite-failed", "pipeline-aborted", null],
  ["recording", "audio-level", null],
  ["recording", "live-partial", null],
  ["idle", "navigate-view", null],
  ["transcribing", "dictation-silent-capture", null],
];

describe("the dictation phase", () => {
  it.each(ROWS)("from %s, %s gives %s", (from, event, to) => {
    expect(phaseAfter(from, event)).toBe(to);
  });

  it.each([...FAILURE_EVENTS])("%s fails the run from any phase", (event) => {
    for (const from of ["idle", "recording", "transcribing", "processing", "finished", "delivered"] as const)
      expect(phaseAfter(from, event), from).toBe("failed");
  });
});
