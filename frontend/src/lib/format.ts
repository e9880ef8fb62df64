// Number, size and time texts of the models, history and statistics views.
//
// Durations round their total first and split it afterwards, so 119.6 minutes
// read "2h 0m" and 3599 seconds "1h 0m" (never "1h 60m" or "60m").

const BYTE_UNITS = ["B", "KB", "MB", "GB"] as const;

/**
 * A byte count in the largest unit of B, KB, MB, GB that it reaches (powers
 * of 1024), rounded to a whole number: 1,572,864 gives "2 MB". Counts of
 * 1024 GB and more stay in GB.
 */
export function formatBytes(bytes: number): string {
  if (!(bytes > 0)) return "0 B";
  let unit = 0;
  // By comparison rather than a logarithm, which lands a hair under whole
  // powers (log(1024^3) / log(1024) is not exactly 3).
  while (unit < BYTE_UNITS.length - 1 && bytes >= 1024 ** (unit + 1)) unit++;
  return `${Math.round(bytes / 1024 ** unit)} ${BYTE_UNITS[unit]}`;
}

/** Below 1,000 the number itself; else thousands with one decimal and "k" (12,345 gives "12.3k"). */
export function formatCount(n: number): string {
  if (n < 1000) return String(n);
  return `${(n / 1000).toFixed(1)}k`;
}

/** A word milestone's name: "1k", "10k", ... "500k", "1M". */
export function formatMilestone(n: number): string {
  if (n >= 1_000_000) return `${n / 1_000_000}M`;
  return `${n / 1000}k`;
}

/** Whole minutes as "Xm" below an hour, else "Hh Mm". */
function formatMinutes(totalMinutes: number): string {
  if (totalMinutes < 60) return `${totalMinutes}m`;
  return `${Math.floor(totalMinutes / 60)}h ${totalMinutes % 60}m`;
}

/** Seconds as "42s", "7m" or "1h 5m". */
export function formatDuration(seconds: number): string {
  const whole = Math.round(Math.max(0, seconds));
  if (whole < 60) return `${whole}s`;
  return formatMinutes(Math.round(whole / 60));
}

/** Minutes (time saved) as "37m" or "2h 0m". */
export function formatMinutesSaved(minutes: number): string {
  return formatMinutes(Math.round(Math.max(0, minutes)));
}

/** A transcription time: from 1,000 ms on as seconds with two decimals ("1.25s"), else "840ms". */
export function formatMs(ms: number): string {
  if (ms >= 1000) return `${(ms / 1000).toFixed(2)}s`;
  return `${ms}ms`;
}

const MINUTE_MS = 60_000;

/**
 * How long ago a timestamp (milliseconds) was: "just now", "5m ago", "3h ago",
 * "2d ago", then the date in the locale's short form. Nothing for an entry
 * without a timestamp.
 */
export function formatRelativeTime(timestamp: number | null | undefined, now: number = Date.now()): string {
  if (typeof timestamp !== "number" || !Number.isFinite(timestamp)) return "";
  const minutes = Math.floor((now - timestamp) / MINUTE_MS);
  const hours = Math.floor(minutes / 60);
  const days = Math.floor(hours / 24);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes}m ago`;
  if (hours < 24) return `${hours}h ago`;
  if (days < 7) return `${days}d ago`;
  return new Date(timestamp).toLocaleDateString(undefined, { dateStyle: "short" });
}
