// Relative-time texts for the update card ("3 minutes ago", "in about 2
// hours"). Times are Unix seconds; `now` is milliseconds. Rounding is to the
// nearest whole number, halves upwards.

function plural(n: number, unit: string): string {
  return `${n} ${unit}${n === 1 ? "" : "s"}`;
}

/** "just now", "N minutes ago", "N hours ago" (under 48) or "N days ago". */
export function formatTimeAgo(unixSeconds: number, now: number = Date.now()): string {
  const seconds = Math.max(0, Math.round(now / 1000 - unixSeconds));
  if (seconds < 45) return "just now";
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${plural(minutes, "minute")} ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 48) return `${plural(hours, "hour")} ago`;
  return `${plural(Math.round(hours / 24), "day")} ago`;
}

/** "any moment now" (60 s or less, past times included), "in N minutes" or "in about N hours". */
export function formatTimeUntil(unixSeconds: number, now: number = Date.now()): string {
  const seconds = Math.round(unixSeconds - now / 1000);
  if (seconds <= 60) return "any moment now";
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `in ${plural(minutes, "minute")}`;
  return `in about ${plural(Math.round(minutes / 60), "hour")}`;
}
