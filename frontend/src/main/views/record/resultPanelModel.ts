// What the record view's last-result panel shows for a result.

import type { HistoryEntry } from "../../../lib/types";

const hasProcessed = (r: HistoryEntry) => typeof r.processed_text === "string" && r.processed_text !== "";

export function resultHeading(result: HistoryEntry): string {
  return hasProcessed(result) ? "Processed Result" : "Last Transcription";
}

/** Whether the panel offers the Original/Processed toggle. */
export function offersOriginal(result: HistoryEntry): boolean {
  return hasProcessed(result);
}

/** The text on screen: the original when toggled, else the rewrite, else the transcript. */
export function shownText(result: HistoryEntry, showOriginal: boolean): string {
  if (showOriginal || !hasProcessed(result)) return result.text;
  return result.processed_text as string;
}

/** What Copy copies, whichever text is on screen: the rewrite when there is one. */
export function copySource(result: HistoryEntry): string {
  return hasProcessed(result) ? (result.processed_text as string) : result.text;
}

export interface Figure {
  text: string;
  /** shown in the primary colour */
  accent: boolean;
  title?: string;
}

const isNumber = (v: unknown): v is number => typeof v === "number";

/**
 * The line of figures under the text, in order. A figure whose number a
 * restored result lacks is left out (storedHistoryEntry.ts).
 */
export function resultFigures(result: HistoryEntry, currentModel: string | null): Figure[] {
  const figures: Figure[] = [];
  if (isNumber(result.word_count)) figures.push({ text: `${result.word_count} words`, accent: false });
  if (isNumber(result.duration_ms)) figures.push({ text: `${result.duration_ms}ms`, accent: false });
  if (isNumber(result.post_processing_ms))
    figures.push({ text: `+${result.post_processing_ms}ms cleanup`, accent: true, title: "Cloud LLM cleanup latency" });
  if (isNumber(result.audio_duration_s))
    figures.push({ text: `${result.audio_duration_s.toFixed(1)}s audio`, accent: false });
  const model = result.model || currentModel;
  if (model) figures.push({ text: model, accent: false });
  if (result.provider && result.provider !== "none") figures.push({ text: result.provider, accent: true });
  return figures;
}
