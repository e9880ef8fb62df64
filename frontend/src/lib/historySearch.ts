// The history view's search: which entries a search text shows, each with its
// position in the whole history (what deleting it must use, also while the
// list is filtered).

import type { StatsEntry } from "./stats";

export interface HistoryMatch<E> {
  entry: E;
  /** position in the whole history */
  index: number;
}

/**
 * The entries whose text or rewritten text contains `query`, ignoring case.
 * The query is matched as typed (a trailing blank must match a blank); a
 * query that is blank once trimmed matches every entry.
 */
export function searchHistory<E extends StatsEntry>(history: readonly E[], query: string): HistoryMatch<E>[] {
  const all = history.map((entry, index) => ({ entry, index }));
  if (query.trim() === "") return all;
  const needle = query.toLowerCase();
  const contains = (text: unknown) => typeof text === "string" && text.toLowerCase().includes(needle);
  return all.filter(({ entry }) => contains(entry.text) || contains(entry.processed_text));
}

/**
 * The count badge beside the title: the number of entries, or, while a
 * search filters the list, how many of them it shows ("3 of 12").
 */
export function historyCountBadge(total: number, shown: number, query: string): { text: string; label: string } {
  if (query.trim() === "") return { text: String(total), label: `${total} dictations` };
  return { text: `${shown} of ${total}`, label: `${shown} of ${total} dictations` };
}
