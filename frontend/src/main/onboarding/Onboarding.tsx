// The first-run flow shown after the account link until it reports
// completion. Until the flow itself is built this is one screen whose button
// marks onboarding done.

import type { ModelInfo } from "../../lib/types";

export interface OnboardingProps {
  /** the main hotkey as stored */
  hotkey: string;
  /** stores a newly saved hotkey in the frame */
  onHotkeyChanged: (hotkey: string) => void;
  /** called once by the last step: the frame stores the flag and re-reads the models */
  onComplete: () => void;
  /** the Whisper catalogue as last read */
  models: ModelInfo[];
  /** the frame's model refresh */
  onModelsChanged: () => Promise<void>;
}

export function Onboarding({ onComplete }: OnboardingProps) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-4 p-8 text-center">
      <h1 className="text-2xl font-semibold">Welcome to Tindlewick</h1>
      <p className="max-w-sm text-sm text-foreground-secondary">
        Press a hotkey, speak, and text appears at your cursor — in any app.
      </p>
      <button
        type="button"
        onClick={onComplete}
        className="rounded-lg bg-primary px-5 py-2 text-sm font-medium text-primary-foreground hover:bg-primary-hover"
      >
        Start Using Tindlewick
      </button>
    </div>
  );
}
