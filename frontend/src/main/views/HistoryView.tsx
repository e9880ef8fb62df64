// The "history" view: past dictations, newest first, with search, copy and
// delete, and "Clear all" after a confirmation (the history cannot be brought
// back). Deleting uses an entry's position in the whole history, also while a
// search filters the list. Transcripts are shown as text, never as markup.

import { Check, Copy, Search, Sparkles, Trash2, X } from "lucide-react";
import { motion } from "motion/react";
import { useEffect, useMemo, useRef, useState } from "react";
import { OrbMeter } from "../../shared/OrbMeter";
import { useIdleRest } from "../../shared/restingMotion";
import { copyToClipboard } from "../../lib/clipboard";
import { formatRelativeTime } from "../../lib/format";
import { historyCountBadge, searchHistory } from "../../lib/historySearch";
import { providerLabel, sevenDayAverageWpm, speechSeconds, wordsPerMinute } from "../../lib/stats";
import { useDictationStore } from "../../lib/stores/dictationStore";
import type { HistoryEntry } from "../../lib/types";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { cardEntrance } from "../components/motion";
import { stableKey } from "../components/stableKey";

/** How long a card's copy button says "Copied". */
export const COPIED_MS = 2000;

export function HistoryView() {
  const history = useDictationStore((s) => s.transcriptHistory);
  const deleteHistoryEntry = useDictationStore((s) => s.deleteHistoryEntry);
  const clearHistory = useDictationStore((s) => s.clearHistory);
  const [query, setQuery] = useState("");
  const [confirmClear, setConfirmClear] = useState(false);
  const [copied, setCopied] = useState<HistoryEntry | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  const now = Date.now();
  const matches = useMemo(() => searchHistory(history, query), [history, query]);
  const badge = historyCountBadge(history.length, matches.length, query);
  const weekAverage = useMemo(() => sevenDayAverageWpm(history, Date.now()), [history]);

  const copy = async (entry: HistoryEntry) => {
    try {
      await copyToClipboard(entry.processed_text ?? entry.text ?? "");
      setCopied(entry);
      clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(null), COPIED_MS);
    } catch (error) {
      console.error("Failed to copy:", error);
    }
  };

  return (
    <section aria-label="History" className="mx-auto flex h-full max-w-2xl flex-col px-6 pt-6">
      <header className="flex items-center gap-3">
        <h1 className="text-xl font-semibold tracking-tight">History</h1>
        {history.length > 0 && (
          <>
            <span
              className="rounded-full bg-secondary px-2 py-0.5 text-xs font-medium text-foreground-secondary"
              aria-label={badge.label}
            >
              {badge.text}
            </span>
            <button
              type="button"
              className="ml-auto flex items-center gap-1.5 rounded-lg px-2.5 py-1.5 text-xs font-medium text-foreground-muted hover:bg-background-hover hover:text-destructive"
              onClick={() => setConfirmClear(true)}
            >
              <Trash2 size={14} aria-hidden />
              Clear all
            </button>
          </>
        )}
      </header>

      {history.length > 0 && (
        <div className="relative mt-4">
          <Search
            size={15}
            aria-hidden
            className="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-foreground-muted"
          />
          <input
            type="search"
            aria-label="Search dictations"
            placeholder="Search dictations…"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            className="w-full rounded-lg border border-border bg-background-secondary py-2 pr-9 pl-9 text-sm outline-none placeholder:text-foreground-faint focus:border-border-focus [&::-webkit-search-cancel-button]:hidden"
          />
          {query !== "" && (
            <button
              type="button"
              aria-label="Clear search"
              className="absolute top-1/2 right-2 -translate-y-1/2 rounded p-1 text-foreground-muted hover:text-foreground"
              onClick={() => setQuery("")}
            >
              <X size={14} aria-hidden />
            </button>
          )}
        </div>
      )}

      <div className="-mx-2 mt-4 flex-1 overflow-y-auto px-2 pb-6">
        {history.length === 0 ? (
          <EmptyHistory />
        ) : matches.length === 0 ? (
          <div className="flex flex-col items-center gap-3 pt-16 text-foreground-muted">
            <Search size={36} aria-hidden className="opacity-60" />
            <p className="text-sm">No results for "{query}"</p>
          </div>
        ) : (
          <ul className="flex flex-col gap-2.5" aria-label="Dictations">
            {matches.map(({ entry, index }, position) => (
              <HistoryCard
                key={stableKey(entry)}
                entry={entry}
                position={position}
                now={now}
                weekAverage={weekAverage}
                copied={copied === entry}
                onCopy={() => void copy(entry)}
                onDelete={() => deleteHistoryEntry(index)}
              />
            ))}
          </ul>
        )}
      </div>

      <ConfirmDialog
        open={confirmClear}
        title="Clear all history?"
        icon={<Trash2 size={18} aria-hidden className="text-destructive" />}
        confirmLabel="Delete all"
        tone="danger"
        onCancel={() => setConfirmClear(false)}
        onConfirm={() => {
          setConfirmClear(false);
          setQuery("");
          clearHistory();
        }}
      >
        {history.length === 1
          ? "This deletes your one dictation from this computer. It can't be undone."
          : `This deletes all ${history.length} dictations from this computer. It can't be undone.`}
      </ConfirmDialog>
    </section>
  );
}

function EmptyHistory() {
  // The orb stands still a while after the view opens: nothing here changes until a dictation.
  const resting = useIdleRest(true, false, undefined);
  return (
    <div className="flex flex-col items-center pt-16 text-center">
      <div
        className="flex h-20 w-20 items-center justify-center rounded-full bg-[#050814]"
        style={{
          boxShadow: "0 0 0 1px hsl(var(--accent-idle) / 0.18), 0 0 28px hsl(var(--accent-idle) / 0.22)",
        }}
      >
        <OrbMeter size={44} level={0} state="idle" resting={resting} />
      </div>
      <h2 className="mt-5 text-base font-semibold">Nothing here yet</h2>
      <p className="mt-1 text-sm text-foreground-muted">Your dictations will collect here the moment you speak.</p>
    </div>
  );
}

interface HistoryCardProps {
  entry: HistoryEntry;
  position: number;
  now: number;
  weekAverage: number;
  copied: boolean;
  onCopy: () => void;
  onDelete: () => void;
}

const chip = "rounded-md bg-secondary/70 px-1.5 py-0.5 text-[11px] font-medium tabular-nums text-foreground-secondary";

function HistoryCard({ entry, position, now, weekAverage, copied, onCopy, onDelete }: HistoryCardProps) {
  const shown = entry.processed_text ?? entry.text ?? "";
  // A restored entry may lack a figure (a damaged field is dropped): its chip is left out.
  const words = typeof entry.word_count === "number" ? entry.word_count : null;
  const audio = typeof entry.audio_duration_s === "number" ? entry.audio_duration_s : null;
  const relative = formatRelativeTime(entry.timestamp, now);

  return (
    <motion.li {...cardEntrance(position)} className="surface group rounded-xl p-3.5">
      <div className="flex items-start gap-3">
        <p className="line-clamp-3 flex-1 text-sm leading-relaxed break-words whitespace-pre-wrap">{shown}</p>
        {relative && <span className="shrink-0 pt-0.5 text-[11px] text-foreground-faint">{relative}</span>}
      </div>
      {entry.processed_text != null && (
        <p className="mt-1.5 line-clamp-2 text-xs break-words text-foreground-muted italic">
          Original: {entry.text}
        </p>
      )}
      <div className="mt-2.5 flex items-center gap-1.5">
        <div className="flex flex-1 flex-wrap items-center gap-1.5">
          {words !== null && <span className={chip}>{words} words</span>}
          <SpeedChip entry={entry} weekAverage={weekAverage} />
          {audio !== null && <span className={chip}>{audio.toFixed(1)}s</span>}
          {typeof entry.duration_ms === "number" && (
            <span className={chip} title="Local transcription time">
              {entry.duration_ms}ms
            </span>
          )}
          {typeof entry.post_processing_ms === "number" && (
            <span className={`${chip} text-accent-processing`} title="Cloud LLM cleanup latency">
              +{entry.post_processing_ms}ms
            </span>
          )}
          {entry.provider && entry.provider !== "none" && (
            <span className={`${chip} flex items-center gap-1 text-accent-processing`}>
              <Sparkles size={11} aria-hidden />
              {providerLabel(entry.provider)}
            </span>
          )}
        </div>
        <button
          type="button"
          aria-label="Delete entry"
          title="Delete entry"
          className="rounded-md p-1.5 text-foreground-muted opacity-0 group-hover:opacity-100 hover:bg-background-hover hover:text-destructive focus-visible:opacity-100"
          onClick={onDelete}
        >
          <Trash2 size={14} aria-hidden />
        </button>
        <button
          type="button"
          className="flex items-center gap-1 rounded-md px-2 py-1 text-xs font-medium text-foreground-secondary hover:bg-background-hover hover:text-foreground"
          onClick={onCopy}
        >
          {copied ? (
            <>
              <Check size={13} aria-hidden className="text-success" />
              Copied
            </>
          ) : (
            <>
              <Copy size={13} aria-hidden />
              Copy
            </>
          )}
        </button>
      </div>
    </motion.li>
  );
}

function SpeedChip({ entry, weekAverage }: { entry: HistoryEntry; weekAverage: number }) {
  if (!(speechSeconds(entry) > 0) || !(entry.word_count > 0)) return null;
  const wpm = Math.round(wordsPerMinute(entry));
  const fast = weekAverage > 0 && wpm >= weekAverage;
  const title =
    weekAverage > 0
      ? `${wpm} WPM · your 7-day avg is ${Math.round(weekAverage)}`
      : `${wpm} words per minute`;
  return (
    <span className={fast ? `${chip} bg-success/15 text-success` : chip} title={title}>
      {wpm} WPM
    </span>
  );
}
