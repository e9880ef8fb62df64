// The card over the top of the main area that explains a dictation that
// failed, produced nothing useful or could not be delivered. It clears itself
// after 10 s (hovering stops the clock; leaving starts a fresh 10 s), except
// for a missing microphone, blocked typing and a failed dictation, which stay
// until dismissed.

import { AlertTriangle, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { COMMUNITY_INVITE_URL } from "../../lib/links";
import { useDictationStore } from "../../lib/stores/dictationStore";
import type { SettingsTabId, ViewId } from "../viewIds";
import { diagnosticContent } from "./diagnosticTexts";
import { useSoundSettings } from "./useSoundSettings";

export const DIAGNOSTIC_CLEAR_MS = 10_000;

export interface DiagnosticBannerProps {
  onOpenView: (view: ViewId) => void;
  /** opens the Settings view on a tab */
  onOpenSettings?: (tab: SettingsTabId) => void;
}

export function DiagnosticBanner({ onOpenView, onOpenSettings }: DiagnosticBannerProps) {
  const diagnostic = useDictationStore((s) => s.diagnostic);
  const [hovered, setHovered] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const sound = useSoundSettings("[DiagnosticBanner]");
  const helpRef = useRef<HTMLDivElement>(null);

  const content = diagnostic ? diagnosticContent(diagnostic) : null;

  useEffect(() => {
    if (!diagnostic || !content || content.sticky || hovered) return;
    const timer = setTimeout(() => {
      if (useDictationStore.getState().diagnostic === diagnostic) useDictationStore.getState().clearDiagnostic();
    }, DIAGNOSTIC_CLEAR_MS);
    return () => clearTimeout(timer);
    // A new record or the pointer leaving starts a fresh 10 s.
  }, [diagnostic, hovered, content?.sticky]);

  useEffect(() => {
    if (!helpOpen) return;
    const onDown = (event: MouseEvent) => {
      if (!helpRef.current?.contains(event.target as Node)) setHelpOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [helpOpen]);

  useEffect(() => {
    setHelpOpen(false);
    sound.clear();
    // A card that went away under the pointer (its cross, a result that
    // cleared it) never saw the pointer leave: the next one starts unhovered.
    if (!diagnostic) setHovered(false);
  }, [diagnostic, sound.clear]);

  if (!diagnostic || !content) return null;

  return (
    <div
      role="alert"
      aria-label={content.title}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      className="pointer-events-auto mx-4 mt-3 flex gap-3 rounded-xl border border-warning/50 bg-popover p-3 text-sm shadow-lg"
    >
      <AlertTriangle size={18} className="mt-0.5 shrink-0 text-warning" aria-hidden="true" />
      <div className="min-w-0 flex-1">
        <p className="font-semibold text-foreground">{content.title}</p>
        <p className="mt-1 text-xs leading-relaxed break-words text-foreground-secondary">{content.text}</p>
        {content.advice && <p className="mt-1 text-xs leading-relaxed text-foreground">{content.advice}</p>}
        <div className="mt-2 flex items-center gap-2">
          {content.settings && onOpenSettings && (
            <button
              type="button"
              onClick={() => onOpenSettings(content.settings!.tab)}
              className="rounded-md bg-warning/20 px-2.5 py-1 text-xs font-medium text-foreground hover:bg-warning/30"
            >
              {content.settings.label}
            </button>
          )}
          {content.soundButton && (
            <button
              type="button"
              onClick={sound.open}
              className="rounded-md bg-warning/20 px-2.5 py-1 text-xs font-medium text-foreground hover:bg-warning/30"
            >
              Open Sound Settings
            </button>
          )}
          <div ref={helpRef} className="relative">
            <button
              type="button"
              aria-expanded={helpOpen}
              onClick={() => setHelpOpen((v) => !v)}
              className="rounded-md px-2.5 py-1 text-xs text-foreground-secondary hover:bg-background-hover"
            >
              Get help {helpOpen ? "▴" : "▾"}
            </button>
            {helpOpen && (
              <div role="menu" className="absolute top-full left-0 z-10 mt-1 min-w-44 rounded-lg border border-border bg-popover p-1 shadow-xl">
                <button
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    setHelpOpen(false);
                    onOpenView("feedback");
                  }}
                  className="block w-full rounded-md px-2.5 py-1.5 text-left text-xs hover:bg-background-hover"
                >
                  Send feedback
                </button>
                <a
                  role="menuitem"
                  href={COMMUNITY_INVITE_URL}
                  target="_blank"
                  rel="noopener noreferrer"
                  onClick={() => setHelpOpen(false)}
                  className="block w-full rounded-md px-2.5 py-1.5 text-left text-xs hover:bg-background-hover"
                >
                  Join us on Discord
                </a>
              </div>
            )}
          </div>
        </div>
        {sound.error && (
          <p role="status" className="mt-1.5 text-xs text-destructive">
            {sound.error}
          </p>
        )}
      </div>
      <button
        type="button"
        aria-label="Dismiss"
        onClick={() => useDictationStore.getState().clearDiagnostic()}
        className="h-6 w-6 shrink-0 rounded-md text-foreground-muted hover:bg-background-hover"
      >
        <X size={14} className="mx-auto" aria-hidden="true" />
      </button>
    </div>
  );
}
