// The account link screen's rules: the sign-in nonce, its timers, how claim
// errors read, and keeping the nonce (a one-time bearer secret: whoever polls
// with it takes the claim) off the screen and out of telemetry.

/** Waiting this long shows the "Still waiting?" box. */
export const STILL_WAITING_MS = 15_000;
/** Waiting this long gives up. */
export const GIVE_UP_MS = 180_000;
export const POLL_EVERY_MS = 2_000;
export const CLOCK_TICK_MS = 1_000;
/** Hand-over delays after success, by what linked the account. */
export const HANDOVER_MS = { existing: 500, poll: 1_000, deeplink: 1_500 } as const;

export const TIMEOUT_MESSAGE = "We didn't hear back from the sign-in browser window. Please try again.";
export const ALREADY_CLAIMED_MESSAGE = "This link was used on another device. Start sign-in again to link this one.";
export const EXPIRED_MESSAGE = "The sign-in link expired before we heard back. Please try again.";

type RandomSource = Pick<Crypto, "getRandomValues"> & Partial<Pick<Crypto, "randomUUID">>;

/**
 * 64 lower-case hexadecimal digits from the secure generator: two random
 * UUIDs without their hyphens, or 32 random bytes where UUIDs are missing.
 */
export function generateNonce(source: RandomSource = globalThis.crypto): string {
  if (typeof source.randomUUID === "function")
    return (source.randomUUID() + source.randomUUID()).replace(/-/g, "").toLowerCase();
  const bytes = source.getRandomValues(new Uint8Array(32));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/** A poll failure as the user reads it: the two known refusals in words, anything else as it came. */
export function pollErrorMessage(error: string): string {
  const lower = error.toLowerCase();
  if (lower.includes("already_claimed")) return ALREADY_CLAIMED_MESSAGE;
  if (lower.includes("expired")) return EXPIRED_MESSAGE;
  return error;
}

const NONCE_IN_URL = /([?&]nonce=)[^&#\s]+/gi;

/** The text with every sign-in nonce in an address masked. */
export function maskNonce(text: string): string {
  return text.replace(NONCE_IN_URL, "$1••••••••");
}

/**
 * A failure text fit for telemetry: the address offered after "Open
 * manually:" is dropped and any other nonce masked.
 */
export function telemetryDetail(message: string): string {
  const cut = message.indexOf("Open manually:");
  const kept = cut >= 0 ? message.slice(0, cut).trimEnd() : message;
  return maskNonce(kept);
}
