// The dialog that asks for a new main hotkey when the stored one could not
// be registered. It takes every key press of the window while open (Tab is
// left for focus moves), checks each captured combination 120 ms after the
// last press, and lets only the newest check change what it shows.

import { Check, Keyboard, Power, X } from "lucide-react";
import { motion } from "motion/react";
import { useCallback, useEffect, useRef, useState } from "react";
import * as api from "../../lib/api";
import { errorText } from "../../lib/errors";
import { CAPTURE_RULES, useHotkeyCapture, type CaptureOutcome } from "../../lib/hotkeyCapture";
import { formatModifier, splitHotkey } from "../../lib/hotkeys";
import { isMac } from "../../lib/platform";
import { KeyCaps } from "../KeyCaps";

/** Quiet time after the last capture before the combination is checked. */
export const PROBE_DELAY_MS = 120;

export type CheckStatus = "idle" | "checking" | "available" | "taken" | "invalid";

const MAC_SUGGESTIONS = ["Ctrl+Shift+Space", "Ctrl+Shift+H", "Alt+Shift+V"];
const OTHER_SUGGESTIONS = ["Ctrl+Alt+Space", "Ctrl+Shift+H", "Alt+Shift+V"];

/** The one-click suggestions for this machine, without the combination that failed (any case). */
export function hotkeySuggestions(failedHotkey: string): string[] {
  const failed = failedHotkey.toLowerCase();
  return (isMac() ? MAC_SUGGESTIONS : OTHER_SUGGESTIONS).filter((s) => s.toLowerCase() !== failed);
}

export const AVAILABLE_MESSAGE = "Available — looks good.";
export const TAKEN_MESSAGE = "Another app on your computer is already using this combination.";
export const UNREADABLE_PREFIX = "Couldn't read that combo: ";
export const CLAIM_FAILED_MESSAGE = "Couldn't claim that combo — please try another.";

export interface HotkeyConflictDialogProps {
  failedHotkey: string;
  onSaved: (hotkey: string) => void;
  onSkip: () => void;
}

const BADGES: Partial<Record<CheckStatus, { text: string; className: string }>> = {
  checking: { text: "Checking…", className: "text-foreground-secondary" },
  available: { text: "Available", className: "text-success" },
  taken: { text: "In use", className: "text-destructive" },
  invalid: { text: "Invalid", className: "text-destructive" },
};

const BORDERS: Record<CheckStatus, string> = {
  idle: "border-border",
  checking: "border-primary/60",
  available: "border-success",
  taken: "border-destructive",
  invalid: "border-destructive",
};

export function HotkeyConflictDialog({ failedHotkey, onSaved, onSkip }: HotkeyConflictDialogProps) {
  const [combo, setCombo] = useState("");
  const [status, setStatus] = useState<CheckStatus>("idle");
  const [message, setMessage] = useState("");
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState("");
  const pendingCheck = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const checkNumber = useRef(0);
  const dialog = useRef<HTMLDivElement>(null);

  useEffect(() => {
    dialog.current?.focus();
    return () => clearTimeout(pendingCheck.current);
  }, []);

  const check = useCallback((candidate: string) => {
    setCombo(candidate);
    setStatus("checking");
    setMessage("");
    setSaveError("");
    clearTimeout(pendingCheck.current);
    const number = ++checkNumber.current;
    pendingCheck.current = setTimeout(() => {
      api.probeHotkey(candidate).then(
        (free) => {
          if (number !== checkNumber.current) return;
          setStatus(free ? "available" : "taken");
          setMessage(free ? AVAILABLE_MESSAGE : TAKEN_MESSAGE);
        },
        (error: unknown) => {
          if (number !== checkNumber.current) return;
          setStatus("invalid");
          setMessage(UNREADABLE_PREFIX + errorText(error));
        },
      );
    }, PROBE_DELAY_MS);
  }, []);

  const canSave = status === "available" && !saving;

  const save = async () => {
    if (!canSave) return;
    setSaving(true);
    try {
      await api.setHotkey(combo);
      onSaved(combo);
    } catch (error) {
      setSaveError(errorText(error));
      setStatus("taken");
      setMessage(CLAIM_FAILED_MESSAGE);
    } finally {
      setSaving(false);
    }
  };

  const quit = async () => {
    try {
      await api.exitProcess(0);
    } catch {
      onSkip();
    }
  };

  useHotkeyCapture(true, CAPTURE_RULES.dialog, (outcome: CaptureOutcome) => {
    switch (outcome.kind) {
      case "captured":
        check(outcome.hotkey);
        break;
      case "error":
        clearTimeout(pendingCheck.current);
        checkNumber.current++;
        setStatus("invalid");
        setMessage(outcome.message);
        break;
      case "save":
        void save();
        break;
      case "skip":
        onSkip();
        break;
      default:
        break;
    }
  });

  const badge = BADGES[status];
  const suggestions = hotkeySuggestions(failedHotkey);
  const failedParts = splitHotkey(failedHotkey);

  return (
    <motion.div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/55 p-6 backdrop-blur-sm"
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
    >
      <motion.div
        ref={dialog}
        tabIndex={-1}
        role="dialog"
        aria-modal="true"
        aria-labelledby="hotkey-dialog-title"
        initial={{ opacity: 0, scale: 0.96 }}
        animate={{ opacity: 1, scale: 1 }}
        className="surface w-full max-w-[440px] rounded-2xl bg-popover p-5 outline-none"
      >
        <div className="flex items-center gap-3">
          <span className="flex h-9 w-9 items-center justify-center rounded-lg bg-primary/15 text-primary">
            <Keyboard size={18} aria-hidden="true" />
          </span>
          <h2 id="hotkey-dialog-title" className="text-base font-semibold">
            Pick a keyboard shortcut
          </h2>
        </div>
        <p className="mt-3 text-sm text-foreground-secondary">
          {failedParts.length > 0 ? <KeyCaps hotkey={failedHotkey} separator="+" /> : <em>no combo</em>}{" "}
          couldn't be registered — another app on your computer is already using it.
        </p>

        <div className={`mt-4 flex min-h-12 items-center justify-between rounded-xl border-2 px-3 py-2 ${BORDERS[status]}`}>
          <span aria-label="New shortcut" className="text-sm">
            {combo ? <KeyCaps hotkey={combo} /> : <span className="text-foreground-muted">Press any key combination…</span>}
          </span>
          {badge && (
            <span className={`flex items-center gap-1 text-xs font-medium ${badge.className}`}>
              {status === "checking" && <span className="h-2 w-2 animate-pulse rounded-full bg-current" />}
              {status === "available" && <Check size={13} aria-hidden="true" />}
              {(status === "taken" || status === "invalid") && <X size={13} aria-hidden="true" />}
              {badge.text}
            </span>
          )}
        </div>
        {message && (
          <p
            role="status"
            className={`mt-1.5 text-xs ${status === "available" ? "text-success" : status === "taken" || status === "invalid" ? "text-destructive" : "text-foreground-secondary"}`}
          >
            {message}
          </p>
        )}

        {suggestions.length > 0 && (
          <div className="mt-4">
            <p className="text-xs font-medium text-foreground-muted">One-click suggestions</p>
            <div className="mt-2 flex flex-wrap gap-2">
              {suggestions.map((s) => (
                <button
                  key={s}
                  type="button"
                  aria-pressed={combo === s}
                  onClick={() => check(s)}
                  className={`rounded-lg border px-2.5 py-1 font-mono text-xs ${combo === s ? "border-primary bg-primary/10 text-primary" : "border-border hover:bg-background-hover"}`}
                >
                  {splitHotkey(s).map(formatModifier).join(" + ")}
                </button>
              ))}
            </div>
          </div>
        )}

        {saveError && <p className="mt-4 text-xs text-destructive">{saveError}</p>}
        <button
          type="button"
          disabled={!canSave}
          onClick={() => void save()}
          className="mt-4 w-full rounded-lg bg-primary py-2 text-sm font-medium text-primary-foreground hover:bg-primary-hover disabled:cursor-not-allowed disabled:opacity-50"
        >
          {saving ? "Saving…" : "Save & continue"}
        </button>
        <div className="mt-3 flex items-center justify-between text-xs">
          <button type="button" onClick={onSkip} className="rounded-md px-2 py-1 text-foreground-secondary hover:bg-background-hover">
            Skip for now
          </button>
          <button
            type="button"
            onClick={() => void quit()}
            className="flex items-center gap-1 rounded-md px-2 py-1 text-foreground-secondary hover:text-destructive"
          >
            <Power size={13} aria-hidden="true" />
            Quit Tindlewick
          </button>
        </div>
      </motion.div>
    </motion.div>
  );
}
