// A thin bar filled to a percentage (0 to 100, clamped), announced as a
// progress bar.

export interface ProgressBarProps {
  percentage: number;
  /** the accessible name */
  label: string;
  className?: string;
}

export function ProgressBar({ percentage, label, className = "" }: ProgressBarProps) {
  const value = Math.round(Math.min(100, Math.max(0, percentage)));
  return (
    <div
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={value}
      className={`h-1.5 overflow-hidden rounded-full bg-secondary ${className}`}
    >
      <div className="h-full rounded-full bg-primary transition-[width] duration-300" style={{ width: `${value}%` }} />
    </div>
  );
}
