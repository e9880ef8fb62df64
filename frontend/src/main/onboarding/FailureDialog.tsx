// The question behind "Continue anyway" after failed microphone tests.
// "Try again" has the focus; a click on the dimmed background closes it.

import { MicOff, VolumeX } from "lucide-react";
import { useEffect, useRef } from "react";

export interface FailureDialogProps {
  silent: boolean;
  heading: string;
  text: string;
  onContinue: () => void;
  onClose: () => void;
}

export function FailureDialog({ silent, heading, text, onContinue, onClose }: FailureDialogProps) {
  const tryAgain = useRef<HTMLButtonElement>(null);
  useEffect(() => tryAgain.current?.focus(), []);
  const Icon = silent ? VolumeX : MicOff;
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-6"
      onClick={(e) => e.target === e.currentTarget && onClose()}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="mic-failure-heading"
        className="w-full max-w-md space-y-4 rounded-2xl border border-border bg-card p-6 shadow-2xl"
      >
        <div className="flex items-center gap-3">
          <Icon size={24} className="text-warning" aria-hidden="true" />
          <h2 id="mic-failure-heading" className="text-lg font-semibold text-foreground">
            {heading}
          </h2>
        </div>
        <p className="text-sm text-foreground-secondary">{text}</p>
        <div className="flex justify-end gap-2">
          <button
            type="button"
            onClick={onContinue}
            className="rounded-lg border border-border px-4 py-2 text-sm text-foreground hover:bg-background-hover"
          >
            Continue anyway
          </button>
          <button
            ref={tryAgain}
            type="button"
            onClick={onClose}
            className="rounded-lg bg-primary px-4 py-2 text-sm font-medium text-primary-foreground hover:bg-primary-hover"
          >
            Try again
          </button>
        </div>
      </div>
    </div>
  );
}
