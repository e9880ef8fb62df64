// Step 1: what the program does and what the set-up will ask.

import { logoIconUrl } from "../../../shared/logo";

export function WelcomeStep() {
  return (
    <div className="flex flex-col items-center gap-4 text-center">
      <span className="flex h-24 w-24 items-center justify-center rounded-3xl bg-white p-4 shadow-lg">
        <img src={logoIconUrl} alt="" className="h-full w-full object-contain" />
      </span>
      <h1 className="text-2xl font-semibold text-foreground">Welcome to Tindlewick</h1>
      <p className="max-w-md text-base text-foreground">Press a hotkey, speak, and text appears at your cursor — in any app.</p>
      <p className="max-w-md text-sm text-foreground-secondary">
        Takes about a minute to set up. We'll pick your language, get your speech model ready, test your microphone, and
        set a hotkey.
      </p>
    </div>
  );
}
