// The two building blocks of the Settings tabs: a card with a small
// upper-case title, and a full-width button for an on/off setting that shows
// an icon, the current state as its label and what a click does as its hint.

import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

export interface SettingsCardProps {
  title: ReactNode;
  children: ReactNode;
  /** the card's accessible name when the title is not plain text */
  label?: string;
}

export function SettingsCard({ title, children, label }: SettingsCardProps) {
  const name = label ?? (typeof title === "string" ? title : undefined);
  return (
    <section aria-label={name} className="surface space-y-3 rounded-xl p-4">
      <h2 className="flex items-center gap-1.5 text-[11px] font-semibold tracking-wider text-foreground-muted uppercase">
        {title}
      </h2>
      {children}
    </section>
  );
}

export interface SettingButtonProps {
  icon: LucideIcon;
  label: string;
  hint: string;
  onClick: () => void;
  /** on/off settings say so to assistive technology */
  pressed?: boolean;
  disabled?: boolean;
}

export function SettingButton({ icon: Icon, label, hint, onClick, pressed, disabled }: SettingButtonProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-pressed={pressed}
      disabled={disabled}
      className="flex w-full items-center gap-3 rounded-lg border border-border bg-background-secondary px-3 py-2.5 text-left hover:border-border-hover hover:bg-background-hover disabled:opacity-50"
    >
      <Icon aria-hidden="true" className="h-4 w-4 shrink-0 text-foreground-secondary" />
      <span className="flex-1 text-sm font-medium text-foreground">{label}</span>
      <span className="text-xs text-foreground-muted">{hint}</span>
    </button>
  );
}

/** A card's explanatory text. */
export function CardText({ children }: { children: ReactNode }) {
  return <p className="text-xs leading-relaxed text-foreground-secondary">{children}</p>;
}
