// What a history entry read back from web storage must hold to be shown. The
// record may come from another build or be damaged: an entry is kept when it
// is an object with its text; each other field the views read is kept when
// it has the type they read it as and dropped otherwise, so that a view never
// meets an object where it shows text or a number. Fields this build does not
// know stay as they are, in their order.

import type { HistoryEntry } from "../types";

type Check = (value: unknown) => boolean;

const isText: Check = (v) => typeof v === "string";
const isTextOrNull: Check = (v) => v === null || typeof v === "string";
const isAmount: Check = (v) => typeof v === "number" && Number.isFinite(v) && v >= 0;
const isAmountOrNull: Check = (v) => v === null || isAmount(v);
const isTime: Check = (v) => typeof v === "number" && Number.isFinite(v);
const isFlag: Check = (v) => typeof v === "boolean";

const FIELD_CHECKS: Record<keyof HistoryEntry, Check> = {
  text: isText,
  duration_ms: isAmount,
  audio_duration_s: isAmount,
  voiced_duration_s: isAmount,
  word_count: isAmount,
  processed_text: isTextOrNull,
  mode: isTextOrNull,
  provider: isTextOrNull,
  model: isTextOrNull,
  llm_model: isTextOrNull,
  input_tokens: isAmountOrNull,
  output_tokens: isAmountOrNull,
  total_tokens: isAmountOrNull,
  post_processing_ms: isAmount,
  delivered: isFlag,
  timestamp: isTime,
  cost_usd: isAmount,
};

export interface StoredEntryReading {
  /**
   * The entry (the stored object itself when nothing was dropped), or null
   * when nothing of it can be shown. Any field but `text` may be missing.
   */
  entry: HistoryEntry | null;
  /** fields of a kept entry that were dropped */
  droppedFields: number;
}

/**
 * One stored history entry as far as it can be shown. With `maxTextChars`, a
 * text or rewrite longer than that cannot be shown either: the entry goes
 * without its rewrite, or altogether when its text is too long. Pure; any
 * thread of the page.
 */
export function readStoredEntry(value: unknown, maxTextChars = Infinity): StoredEntryReading {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return { entry: null, droppedFields: 0 };
  const stored = value as Record<string, unknown>;
  if (typeof stored.text !== "string" || stored.text.length > maxTextChars) return { entry: null, droppedFields: 0 };
  const tooLong = (field: string) => {
    const text = stored[field];
    return field === "processed_text" && typeof text === "string" && text.length > maxTextChars;
  };
  const bad = Object.keys(stored).filter(
    (field) =>
      Object.hasOwn(FIELD_CHECKS, field) &&
      (!FIELD_CHECKS[field as keyof HistoryEntry](stored[field]) || tooLong(field)),
  );
  if (bad.length === 0) return { entry: stored as unknown as HistoryEntry, droppedFields: 0 };
  // Without a prototype: a stored "__proto__" stays a field of its own. On a
  // plain object its assignment would set the copy's prototype, through
  // which the dropped fields would come back unchecked.
  const kept: Record<string, unknown> = Object.create(null);
  for (const [field, fieldValue] of Object.entries(stored)) if (!bad.includes(field)) kept[field] = fieldValue;
  return { entry: kept as unknown as HistoryEntry, droppedFields: bad.length };
}
