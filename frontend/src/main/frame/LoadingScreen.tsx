// The screen the main window shows while it reads whether an account is
// linked. index.html carries the same markup, so the window paints it before
// any script has run; React then puts this component in its place, unchanged.

import { Loader2, Mic } from "lucide-react";

export function LoadingScreen() {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-4" aria-busy="true">
      <span className="flex h-16 w-16 items-center justify-center rounded-2xl bg-primary/15 text-primary">
        <Mic size={28} aria-hidden="true" />
      </span>
      <Loader2 size={20} className="animate-spin text-foreground-muted" aria-label="Loading" />
    </div>
  );
}
