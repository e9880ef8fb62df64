// Captures and saves one hotkey (the modes view has one per mode). While it
// captures it takes every key press of the window before any other handler,
// so the window's shortcuts do not fire; nothing is sent until Save. Escape
// cancels; a modifier alone waits for the key.

import { AlertTriangle, Check, Keyboard, X } from "lucide-react";
import { useState } from "react";
import { errorText } from "../../lib/errors";
import { CAPTURE_RULES, useHotkeyCapture } from "../../lib/hotkeyCapture";
import { clashesWithImeToggle, isAltCombo } from "../../lib/hotkeys";
import { KeyCap } from "../KeyCaps";

export interface HotkeyEditorProps {
  /** the hotkey as stored, or null */
  value: string | null;
  /** saves a combination; rejects with the refusal text */
  onSave: (hotkey: string) => Promise<unknown>;
  /** clears the hotkey (no clear button without it); rejects with the refusal text */
  onClear?: () => Promise<unknown>;
  /** the button text without a value */
  setLabel?: string;
  /** what the hotkey is for, in the buttons' accessible names ("Clean Up") */
  name?: string;
}

const iconButton =
  "rounded-md p-1 text-foreground-muted hover:bg-background-hover hover:text-foreground disabled:opacity-40";

export function HotkeyEditor({ value, onSave, onClear, setLabel = "Set hotkey", name }: HotkeyEditorProps) {
  const [capturing, setCapturing] = useState(false);
  const [pending, setPending] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const forName = name ? ` for ${name}` : "";

  useHotkeyCapture(capturing, CAPTURE_RULES.editor, (outcome) => {
    if (outcome.kind === "cancel") {
      setCapturing(false);
      setPending("");
      setError("");
    } else if (outcome.kind === "error") {
      setError(outcome.message);
    } else if (outcome.kind === "captured") {
      setPending(outcome.hotkey);
      setError("");
    }
  });

  function start() {
    setPending(value ?? "");
    setError("");
    setCapturing(true);
  }

  async function save() {
    if (!pending) return;
    setBusy(true);
    setError("");
    try {
      await onSave(pending);
      setCapturing(false);
      setPending("");
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  }

  async function clear() {
    if (!onClear) return;
    setBusy(true);
    setError("");
    try {
      await onClear();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  }

  const errorLine = error && (
    <p role="alert" className="max-w-[180px] text-right text-[11px] leading-snug text-destructive">
      {error}
    </p>
  );

  if (capturing) {
    return (
      <div className="flex flex-col items-end gap-1" role="group" aria-label={`Hotkey${forName}`}>
        <div className="flex items-center gap-1">
          <kbd
            aria-live="polite"
            className="keycap min-w-[96px] rounded-md border border-primary bg-primary/15 px-2 py-1 text-center font-mono text-xs text-foreground"
          >
            {pending || "Press keys…"}
          </kbd>
          <button
            type="button"
            title="Save"
            aria-label={`Save hotkey${forName}`}
            disabled={!pending || busy}
            onClick={() => void save()}
            className={iconButton}
          >
            <Check size={14} aria-hidden />
          </button>
          <button
            type="button"
            title="Cancel"
            aria-label={`Cancel hotkey change${forName}`}
            disabled={busy}
            onClick={() => {
              setCapturing(false);
              setPending("");
              setError("");
            }}
            className={iconButton}
          >
            <X size={14} aria-hidden />
          </button>
        </div>
        {pending && isAltCombo(pending) && (
          <Warning text="Alt combos can trigger app menus and swallow the paste." />
        )}
        {pending && clashesWithImeToggle(pending) && <Warning text="This combo clashes with the IME language toggle." />}
        {errorLine}
      </div>
    );
  }

  if (!value) {
    return (
      <div className="flex flex-col items-end gap-1" role="group" aria-label={`Hotkey${forName}`}>
        <button
          type="button"
          aria-label={`${setLabel}${forName}`}
          onClick={start}
          className="flex items-center gap-1.5 rounded-md border border-dashed border-border px-2 py-1 text-xs text-foreground-muted hover:border-border-hover hover:text-foreground"
        >
          <Keyboard size={13} aria-hidden />
          {setLabel}
        </button>
        {errorLine}
      </div>
    );
  }

  return (
    <div className="flex flex-col items-end gap-1" role="group" aria-label={`Hotkey${forName}`}>
      <div className="flex items-center gap-1">
        <KeyCap>{value}</KeyCap>
        <button type="button" title="Change hotkey" aria-label={`Change hotkey${forName}`} onClick={start} className={iconButton}>
          <Keyboard size={14} aria-hidden />
        </button>
        {onClear && (
          <button
            type="button"
            title="Clear hotkey"
            aria-label={`Clear hotkey${forName}`}
            disabled={busy}
            onClick={() => void clear()}
            className={iconButton}
          >
            <X size={14} aria-hidden />
          </button>
        )}
      </div>
      {errorLine}
    </div>
  );
}

function Warning({ text }: { text: string }) {
  return (
    <p className="flex max-w-[220px] items-start gap-1 text-right text-[11px] leading-snug text-warning">
      <AlertTriangle size={11} aria-hidden className="mt-0.5 shrink-0" />
      {text}
    </p>
  );
}
