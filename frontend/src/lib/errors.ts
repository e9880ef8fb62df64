// The text of a rejection: commands reject with one string; anything else
// (a script error) gives its message.

export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
