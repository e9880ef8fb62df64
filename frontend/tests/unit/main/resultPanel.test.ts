import { describe, expect, it } from "vitest";
import type { HistoryEntry } from "../../../src/lib/types";
import {
  copySource,
  offersOriginal,
  resultFigures,
  resultHeading,
  shownText,
} from "../../../src/main/views/record/resultPanelModel";
import { historyEntry } from "../../fixtures/mainWindow";

const entry = (fields: Partial<HistoryEntry>): HistoryEntry =>
  historyEntry({ text: "raw words here", duration_ms: 812, audio_duration_s: 2.44, word_count: 3, provider: null, model: null, ...fields });

describe("the last-result panel", () => {
  it.each([
    { name: "a rewrite", result: entry({ processed_text: "Raw words here." }), heading: "Processed Result", toggle: true, shown: "Raw words here.", original: "raw words here", copied: "Raw words here." },
    { name: "no rewrite", result: entry({}), heading: "Last Transcription", toggle: false, shown: "raw words here", original: "raw words here", copied: "raw words here" },
    { name: "an empty rewrite", result: entry({ processed_text: "" }), heading: "Last Transcription", toggle: false, shown: "raw words here", original: "raw words here", copied: "raw words here" },
  ])("$name", ({ result, heading, toggle, shown, original, copied }) => {
    expect(resultHeading(result)).toBe(heading);
    expect(offersOriginal(result)).toBe(toggle);
    expect(shownText(result, false)).toBe(shown);
    expect(shownText(result, true)).toBe(original);
    expect(copySource(result)).toBe(copied);
  });

  it.each([
    {
      name: "cleanup of 0 ms, provider and model",
      result: entry({ post_processing_ms: 0, provider: "tindlewick", model: "Base" }),
      current: "Small",
      figures: ["3 words", "812ms", "+0ms cleanup", "2.4s audio", "Base", "tindlewick"],
    },
    {
      name: "no cleanup figure, provider none, the current model",
      result: entry({ provider: "none" }),
      current: "Small",
      figures: ["3 words", "812ms", "2.4s audio", "Small"],
    },
    { name: "no model known", result: entry({}), current: null, figures: ["3 words", "812ms", "2.4s audio"] },
  ])("figures: $name", ({ result, current, figures }) => {
    const out = resultFigures(result, current);
    expect(out.map((f) => f.text)).toEqual(figures);
    const cleanup = out.find((f) => f.text.endsWith("ms cleanup"));
    if (cleanup) expect(cleanup).toMatchObject({ accent: true, title: "Cloud LLM cleanup latency" });
    const provider = out.find((f) => f.text === "tindlewick");
    if (provider) expect(provider.accent).toBe(true);
  });
});
