import { describe, expect, it } from "vitest";
import {
  ALREADY_CLAIMED_MESSAGE,
  EXPIRED_MESSAGE,
  generateNonce,
  maskNonce,
  pollErrorMessage,
  telemetryDetail,
} from "../../../src/main/account/accountLink";

describe("the sign-in nonce", () => {
  it("is 64 lower-case hex digits and new every time", () => {
    const seen = new Set<string>();
    for (let i = 0; i < 50; i++) {
      const nonce = generateNonce();
      expect(nonce).toMatch(/^[0-9a-f]{64}$/);
      seen.add(nonce);
    }
    expect(seen.size).toBe(50);
  });

  it("comes from 32 secure random bytes where UUIDs are missing", () => {
    const source = {
      getRandomValues: <T extends ArrayBufferView | null>(array: T) => {
        const bytes = array as unknown as Uint8Array;
        bytes.forEach((_, i) => (bytes[i] = i * 8));
        return array;
      },
    };
    const nonce = generateNonce(source as Crypto);
    expect(nonce).toBe(Array.from({ length: 32 }, (_, i) => (i * 8).toString(16).padStart(2, "0")).join(""));
  });
});

describe("poll errors", () => {
  it.each([
    ["Cloud error: Claim no longer available: already_claimed", ALREADY_CLAIMED_MESSAGE],
    ["Cloud error: Claim no longer available: ALREADY_CLAIMED", ALREADY_CLAIMED_MESSAGE],
    ["Cloud error: Claim no longer available: nonce EXPIRED", EXPIRED_MESSAGE],
    ["Cloud error: Claim no longer available: expired", EXPIRED_MESSAGE],
    ["Auth error: nonce is too short", "Auth error: nonce is too short"],
    ["Cloud error: Poll request failed: timeout", "Cloud error: Poll request failed: timeout"],
  ])("%s reads %s", (raw, shown) => expect(pollErrorMessage(raw)).toBe(shown));
});

describe("keeping the nonce private", () => {
  const nonce = "a".repeat(64);
  const failure = `Cloud error: Failed to open browser: no handler. Open manually: https://site.test/auth/desktop?nonce=${nonce}`;

  it.each([
    { text: failure, shown: "Cloud error: Failed to open browser: no handler. Open manually: https://site.test/auth/desktop?nonce=••••••••" },
    { text: `https://site.test/auth/desktop?x=1&nonce=${nonce}#top`, shown: "https://site.test/auth/desktop?x=1&nonce=••••••••#top" },
    { text: "https://site.test/auth/desktop", shown: "https://site.test/auth/desktop" },
  ])("masks $text", ({ text, shown }) => {
    expect(maskNonce(text)).toBe(shown);
    expect(maskNonce(text)).not.toContain(nonce);
  });

  it.each([
    { message: failure, detail: "Cloud error: Failed to open browser: no handler." },
    { message: `Cloud error: x https://site.test/?nonce=${nonce}`, detail: "Cloud error: x https://site.test/?nonce=••••••••" },
    { message: "Cloud error: HTTP 500", detail: "Cloud error: HTTP 500" },
  ])("telemetry keeps $detail", ({ message, detail }) => {
    expect(telemetryDetail(message)).toBe(detail);
  });
});
