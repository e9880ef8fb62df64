// The hint strip shown until the first dictation lands in the history:
// which keys to press, and after a day without one, a way to tell us what's
// blocking. Its close button hides it until the next launch. While the
// speech engine failed to load it stays away: nothing is ready to dictate,
// and the Record view says why.

import { Keyboard, MessageCircle, X } from "lucide-react";
import { useEffect, useState } from "react";
import { useDictationStore } from "../../lib/stores/dictationStore";
import { useModelsStore } from "../../lib/stores/modelsStore";
import { useSettingsStore } from "../../lib/stores/settingsStore";
import { STORAGE_KEYS, readStorage, writeStorage } from "../../shared/webStorage";
import { KeyCap } from "../KeyCaps";

export const STUCK_AFTER_HOURS = 24;
export const RECOMPUTE_MS = 60_000;
const HOUR_MS = 3_600_000;

/**
 * Hours since the stored first launch, writing `now` there when none is
 * stored. Storage that fails, or holds no number, counts as 0 hours.
 */
export function hoursSinceFirstLaunch(now: number): number {
  const stored = readStorage(STORAGE_KEYS.firstLaunchAt);
  if (stored === null) {
    writeStorage(STORAGE_KEYS.firstLaunchAt, String(now));
    return 0;
  }
  const since = Number(stored);
  return Number.isFinite(since) ? Math.max(0, (now - since) / HOUR_MS) : 0;
}

export interface FirstRunNudgeProps {
  onOpenFeedback: () => void;
}

export function FirstRunNudge({ onOpenFeedback }: FirstRunNudgeProps) {
  const hotkey = useSettingsStore((s) => s.hotkey);
  const historyEmpty = useDictationStore((s) => s.transcriptHistory.length === 0);
  const engineFailed = useModelsStore((s) => s.engineFailure !== null);
  const [dismissed, setDismissed] = useState(
    () => readStorage(STORAGE_KEYS.getStartedDismissedSession, "session") === "1",
  );
  const [hours, setHours] = useState(0);
  const shown = historyEmpty && !dismissed && !engineFailed;

  useEffect(() => {
    if (!shown) return;
    setHours(hoursSinceFirstLaunch(Date.now()));
    const timer = setInterval(() => setHours(hoursSinceFirstLaunch(Date.now())), RECOMPUTE_MS);
    return () => clearInterval(timer);
  }, [shown]);

  if (!shown) return null;
  const stuck = hours >= STUCK_AFTER_HOURS;
  const cap = <KeyCap>{hotkey || "Ctrl + Shift + Space"}</KeyCap>;

  return (
    <div
      role="note"
      className={`flex items-center gap-3 border-b px-4 py-2 text-xs ${stuck ? "border-warning/30 bg-warning/10" : "border-primary/25 bg-primary/10"}`}
    >
      {stuck ? (
        <MessageCircle size={15} className="shrink-0 text-warning" aria-hidden="true" />
      ) : (
        <Keyboard size={15} className="shrink-0 text-primary" aria-hidden="true" />
      )}
      <p className="min-w-0 flex-1 text-foreground">
        {stuck ? (
          <>
            <strong>Stuck?</strong> Press {cap} in any app to dictate — or{" "}
            <button type="button" onClick={onOpenFeedback} className="font-medium text-primary underline-offset-2 hover:underline">
              tell us what's blocking you
            </button>
            .
          </>
        ) : (
          <>
            <strong>Ready to dictate.</strong> Press {cap} in any app and start speaking.
          </>
        )}
      </p>
      <button
        type="button"
        aria-label="Dismiss"
        title="Hide until next launch"
        onClick={() => {
          writeStorage(STORAGE_KEYS.getStartedDismissedSession, "1", "session");
          setDismissed(true);
        }}
        className="h-6 w-6 shrink-0 rounded-md text-foreground-muted hover:bg-background-hover"
      >
        <X size={14} className="mx-auto" aria-hidden="true" />
      </button>
    </div>
  );
}
