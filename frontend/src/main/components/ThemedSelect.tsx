// A drop-down drawn by the page, not by the GTK theme: WebKitGTK paints a
// native <select> in the desktop's colours, which can put light text on a
// light box in the dark theme.

import { ChevronDown } from "lucide-react";
import type { SelectHTMLAttributes } from "react";

export interface ThemedSelectProps extends SelectHTMLAttributes<HTMLSelectElement> {
  /** classes of the wrapper (width, flex) */
  wrapperClassName?: string;
}

export function ThemedSelect({ className = "", wrapperClassName = "", children, ...rest }: ThemedSelectProps) {
  return (
    <span className={`relative block ${wrapperClassName}`}>
      <select
        {...rest}
        className={`w-full appearance-none rounded-lg border border-border bg-background-secondary py-2 pr-9 pl-3 text-sm text-foreground outline-none focus:border-border-focus ${className}`}
      >
        {children}
      </select>
      <ChevronDown
        size={16}
        aria-hidden
        className="pointer-events-none absolute top-1/2 right-3 -translate-y-1/2 text-foreground-muted"
      />
    </span>
  );
}
