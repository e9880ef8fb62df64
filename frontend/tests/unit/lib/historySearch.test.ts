import { describe, expect, it } from "vitest";
import { historyCountBadge, searchHistory } from "../../../src/lib/historySearch";
import type { StatsEntry } from "../../../src/lib/stats";

const history: StatsEntry[] = [
  { text: "Send the report today", processed_text: null },
  { text: "call mom", processed_text: "Call Mom about the REPORT card." },
  { text: "reporting live", processed_text: null },
  { text: "nothing here", processed_text: "Nothing here." },
  { processed_text: null },
];

describe("searchHistory", () => {
  it.each([
    { query: "", indices: [0, 1, 2, 3, 4] },
    { query: " ", indices: [0, 1, 2, 3, 4] },
    { query: "report", indices: [0, 1, 2] },
    { query: "REPORT", indices: [0, 1, 2] },
    { query: "report ", indices: [0, 1] },
    { query: " report", indices: [0, 1] },
    { query: "mom about", indices: [1] },
    { query: "here.", indices: [3] },
    { query: "zebra", indices: [] },
  ])("'$query' shows $indices", ({ query, indices }) => {
    expect(searchHistory(history, query).map((m) => m.index)).toEqual(indices);
  });

  it("keeps each match's position in the whole history", () => {
    const [match] = searchHistory(history, "live");
    expect(match).toEqual({ entry: history[2], index: 2 });
  });
});

describe("historyCountBadge", () => {
  it.each([
    { total: 12, shown: 12, query: "", text: "12", label: "12 dictations" },
    { total: 12, shown: 12, query: "   ", text: "12", label: "12 dictations" },
    { total: 12, shown: 3, query: "report", text: "3 of 12", label: "3 of 12 dictations" },
    { total: 12, shown: 0, query: "zeta", text: "0 of 12", label: "0 of 12 dictations" },
  ])("$shown of $total for $query: $text", ({ total, shown, query, text, label }) => {
    expect(historyCountBadge(total, shown, query)).toEqual({ text, label });
  });
});
