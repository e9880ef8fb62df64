// The warning strip shown while the main hotkey could not be registered and
// the dialog that replaces it was skipped.

import { AlertTriangle, KeyRound } from "lucide-react";
import { spacedHotkey } from "../../lib/hotkeys";

export interface NoShortcutBannerProps {
  failedHotkey: string;
  onChoose: () => void;
}

export function NoShortcutBanner({ failedHotkey, onChoose }: NoShortcutBannerProps) {
  return (
    <div role="alert" className="flex items-center gap-3 border-b border-warning/30 bg-warning/10 px-4 py-2 text-xs">
      <AlertTriangle size={15} className="shrink-0 text-warning" aria-hidden="true" />
      <p className="min-w-0 flex-1 text-foreground">
        <strong>No keyboard shortcut active.</strong> Tindlewick can't capture your voice until you pick a combo —
        <span className="text-foreground-muted">{` ${spacedHotkey(failedHotkey)} is in use by another app.`}</span>
      </p>
      <button
        type="button"
        onClick={onChoose}
        className="flex shrink-0 items-center gap-1.5 rounded-md bg-warning/20 px-2.5 py-1 font-medium text-foreground hover:bg-warning/30"
      >
        <KeyRound size={13} aria-hidden="true" />
        Choose shortcut
      </button>
    </div>
  );
}
