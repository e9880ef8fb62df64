// Byte counts for the download lines. Stands in until the models screens'
// shared number texts are on this branch; the same rule (powers of 1024,
// rounded, B to GB).

const UNITS = ["B", "KB", "MB", "GB"] as const;

export function formatBytes(bytes: number): string {
  if (!(bytes > 0)) return "0 B";
  let unit = 0;
  while (unit < UNITS.length - 1 && bytes >= 1024 ** (unit + 1)) unit++;
  return `${Math.round(bytes / 1024 ** unit)} ${UNITS[unit]}`;
}
