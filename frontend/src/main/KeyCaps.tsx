// A hotkey shown as key caps: the string split at "+", each part through
// `formatModifier`, in its own cap.

import { Fragment } from "react";
import { formatModifier, splitHotkey } from "../lib/hotkeys";

export interface KeyCapsProps {
  hotkey: string;
  /** text between the caps ("+" in the hotkey dialog); none by default */
  separator?: string;
  className?: string;
}

export function KeyCap({ children }: { children: string }) {
  return (
    <kbd className="keycap inline-flex h-[26px] min-w-[26px] items-center justify-center rounded-md border border-border bg-secondary px-1.5 font-mono text-xs font-medium text-foreground">
      {children}
    </kbd>
  );
}

export function KeyCaps({ hotkey, separator, className = "" }: KeyCapsProps) {
  const parts = splitHotkey(hotkey);
  return (
    <span className={`inline-flex items-center gap-1 align-middle ${className}`}>
      {parts.map((part, i) => (
        <Fragment key={`${i}-${part}`}>
          {i > 0 &&
            (separator !== undefined ? (
              <span className="text-foreground-muted">{separator}</span>
            ) : (
              // Read out between the caps; not drawn.
              <span className="sr-only">+</span>
            ))}
          <KeyCap>{formatModifier(part)}</KeyCap>
        </Fragment>
      ))}
    </span>
  );
}
