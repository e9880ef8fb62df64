// The panel at the bottom of the record view with the newest result: its
// text (rewrite or original), Copy, and a line of figures.

import { Check, Copy, Eye, EyeOff } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { copyToClipboard } from "../../../lib/clipboard";
import type { HistoryEntry } from "../../../lib/types";
import { copySource, offersOriginal, resultFigures, resultHeading, shownText } from "./resultPanelModel";

/** How long "Copied" shows. */
export const COPIED_MS = 2000;

export function LastResultPanel({ result, currentModel }: { result: HistoryEntry; currentModel: string | null }) {
  const [showOriginal, setShowOriginal] = useState(false);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => setShowOriginal(false), [result]);
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  const copy = async () => {
    try {
      await copyToClipboard(copySource(result));
      setCopied(true);
      clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch (error) {
      console.error("Failed to copy:", error);
    }
  };

  return (
    <section aria-label="Last result" className="surface mx-auto w-full max-w-md rounded-xl p-4">
      <div className="mb-2 flex items-center justify-between gap-2">
        <h2 className="text-xs font-semibold tracking-wide text-foreground-secondary uppercase">
          {resultHeading(result)}
        </h2>
        <div className="flex items-center gap-1">
          {offersOriginal(result) && (
            <button
              type="button"
              title={showOriginal ? "Show processed" : "Show original"}
              onClick={() => setShowOriginal((v) => !v)}
              className="flex items-center gap-1 rounded-md px-2 py-1 text-xs text-foreground-secondary hover:bg-background-hover"
            >
              {showOriginal ? <EyeOff size={13} aria-hidden="true" /> : <Eye size={13} aria-hidden="true" />}
              {showOriginal ? "Processed" : "Original"}
            </button>
          )}
          <button
            type="button"
            onClick={() => void copy()}
            className="flex items-center gap-1 rounded-md px-2 py-1 text-xs text-foreground-secondary hover:bg-background-hover"
          >
            {copied ? (
              <Check size={13} className="text-success" aria-hidden="true" />
            ) : (
              <Copy size={13} aria-hidden="true" />
            )}
            {copied ? "Copied" : "Copy"}
          </button>
        </div>
      </div>
      <p className="line-clamp-4 text-sm break-words whitespace-pre-wrap text-foreground">
        {shownText(result, showOriginal)}
      </p>
      <p className="mt-2 flex flex-wrap gap-x-3 gap-y-1 text-[11px] text-foreground-muted">
        {resultFigures(result, currentModel).map((f, i) => (
          <span key={i} title={f.title} className={f.accent ? "text-primary" : undefined}>
            {f.text}
          </span>
        ))}
      </p>
    </section>
  );
}
