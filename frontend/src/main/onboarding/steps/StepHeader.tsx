// The top of a step: an icon tile, the title (the step's heading) and one line under it.

import type { ReactNode } from "react";

export interface StepHeaderProps {
  icon: ReactNode;
  title: string;
  subtitle?: string;
  /** the tile's colours */
  tone?: "primary" | "success" | "warning" | "destructive" | "recording";
}

const TONES: Record<NonNullable<StepHeaderProps["tone"]>, string> = {
  primary: "bg-primary/15 text-primary",
  success: "bg-success/15 text-success",
  warning: "bg-warning/15 text-warning",
  destructive: "bg-destructive/15 text-destructive",
  recording: "bg-accent-recording/15 text-accent-recording",
};

export function StepHeader({ icon, title, subtitle, tone = "primary" }: StepHeaderProps) {
  return (
    <div className="flex flex-col items-center gap-3 text-center">
      <span className={`flex h-14 w-14 items-center justify-center rounded-2xl ${TONES[tone]}`}>{icon}</span>
      <h1 className="text-xl font-semibold text-foreground">{title}</h1>
      {subtitle && <p className="max-w-md text-sm text-foreground-secondary">{subtitle}</p>}
    </div>
  );
}
