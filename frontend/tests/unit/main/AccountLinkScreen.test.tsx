// The account link screen against a mock bridge and a fake clock: its
// timers, its polling, its hand-over delays and what each failure shows.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAccountStore } from "../../../src/lib/stores/accountStore";
import { AccountLinkScreen } from "../../../src/main/account/AccountLinkScreen";
import { ALREADY_CLAIMED_MESSAGE, EXPIRED_MESSAGE, TIMEOUT_MESSAGE } from "../../../src/main/account/accountLink";
import { deferred, installMockBridge, settle, type MockBridge } from "../support/mockBridge";

let bridge: MockBridge;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installMockBridge();
  bridge.respond("get_signin_url", (args: Record<string, unknown> | undefined) =>
    args?.nonce ? `https://site.test/auth/desktop?nonce=${args.nonce}` : "https://site.test/auth/desktop",
  );
  bridge.respond("open_signin_browser", "https://site.test/auth/desktop");
  useAccountStore.setState({ linked: false, isLoading: false, signedOut: false });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function mount() {
  render(<AccountLinkScreen />);
  await act(() => settle(10));
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const steps = () => bridge.callsOf("log_onboarding_step").map((c) => [c.args?.step, c.args?.details]);
const polledNonces = () => bridge.callsOf("poll_claim_by_nonce").map((c) => c.args?.nonce);
const openedNonces = () => bridge.callsOf("open_signin_browser").map((c) => c.args?.nonce as string);

async function signIn() {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Sign in to Tindlewick" }));
    await settle(10);
  });
}

describe("at mount", () => {
  it("a device linked already hands over after 500 ms without any network call", async () => {
    bridge.respond("get_user_token_status", "linked");
    await mount();
    expect(screen.getByText("Linked to your account")).toBeTruthy();
    await advance(499);
    expect(useAccountStore.getState().linked).toBe(false);
    await advance(1);
    expect(useAccountStore.getState().linked).toBe(true);
    for (const cmd of ["restore_user_token_from_keyring", "open_signin_browser", "poll_claim_by_nonce"])
      expect(bridge.callsOf(cmd)).toEqual([]);
    expect(steps()).toEqual([["account_link_screen_shown", null]]);
  });

  it("restores a token from the keychain and says so", async () => {
    bridge.respond("get_user_token_status", null);
    bridge.respond("restore_user_token_from_keyring", "linked");
    await mount();
    expect(steps()).toEqual([
      ["account_link_screen_shown", null],
      ["account_link_keyring_restore", null],
    ]);
    await advance(500);
    expect(useAccountStore.getState().linked).toBe(true);
  });

  it("failed reads leave the screen idle, with the manual address from a sign-in URL without nonce", async () => {
    bridge.reject("get_user_token_status", "Auth error: x");
    bridge.reject("restore_user_token_from_keyring", "Auth error: y");
    bridge.reject("log_onboarding_step", "Cloud error: offline");
    await mount();
    expect(screen.getByRole("button", { name: "Sign in to Tindlewick" })).toBeTruthy();
    expect(bridge.callsOf("get_signin_url").map((c) => c.args)).toEqual([{ nonce: null }]);
  });

  it("after the user signed out, waits to be asked before restoring from the keychain", async () => {
    useAccountStore.setState({ signedOut: true });
    bridge.respond("get_user_token_status", null);
    bridge.respond("restore_user_token_from_keyring", "linked");
    await mount();
    expect(bridge.callsOf("restore_user_token_from_keyring")).toEqual([]);
    expect(screen.getByText("You signed out of Tindlewick on this device.")).toBeTruthy();
    await advance(5_000);
    expect(useAccountStore.getState().linked).toBe(false);

    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Sign back in" }));
      await settle(10);
    });
    expect(bridge.callsOf("restore_user_token_from_keyring")).toHaveLength(1);
    expect(steps()).toContainEqual(["account_link_keyring_restore", null]);
    await advance(500);
    expect(useAccountStore.getState()).toMatchObject({ linked: true, signedOut: false });
  });

  it("withdraws Sign back in when the keychain holds nothing", async () => {
    useAccountStore.setState({ signedOut: true });
    bridge.respond("restore_user_token_from_keyring", null);
    await mount();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Sign back in" }));
      await settle(10);
    });
    expect(screen.queryByRole("button", { name: "Sign back in" })).toBeNull();
    expect(screen.getByRole("button", { name: "Sign in to Tindlewick" })).toBeTruthy();
  });
});

describe("browser sign-in", () => {
  it("polls the attempt's nonce at once and every 2 s; a claim hands over 1 s later", async () => {
    await mount();
    await signIn();
    const [nonce] = openedNonces();
    expect(nonce).toMatch(/^[0-9a-f]{64}$/);
    expect(screen.getByText("Waiting for sign-in…")).toBeTruthy();
    expect(polledNonces()).toEqual([nonce]);
    await advance(2_000);
    expect(polledNonces()).toEqual([nonce, nonce]);
    expect(bridge.callsOf("get_signin_url").map((c) => c.args?.nonce)).toEqual([null, nonce]);

    bridge.respond("poll_claim_by_nonce", { user_token: "linked", email: "ada@example.com", display_name: "Ada" });
    await advance(2_000);
    expect(screen.getByText("Linked to ada@example.com")).toBeTruthy();
    expect(steps()).toContainEqual(["account_link_success", "poll"]);
    await advance(999);
    expect(useAccountStore.getState().linked).toBe(false);
    await advance(1);
    expect(useAccountStore.getState().linked).toBe(true);
    // Polling ended with the success.
    const polls = polledNonces().length;
    await advance(10_000);
    expect(polledNonces()).toHaveLength(polls);
  });

  it("does not start a poll while the previous one is unanswered", async () => {
    const slow = deferred<null>();
    bridge.respond("poll_claim_by_nonce", () => slow.promise);
    await mount();
    await signIn();
    await advance(7_000);
    expect(polledNonces()).toHaveLength(1);
    await act(async () => slow.resolve(null));
    await advance(2_000);
    expect(polledNonces()).toHaveLength(2);
  });

  it.each([
    { error: "Cloud error: Claim no longer available: already_claimed", shown: ALREADY_CLAIMED_MESSAGE },
    { error: "Cloud error: Claim no longer available: EXPIRED", shown: EXPIRED_MESSAGE },
    { error: "Auth error: nonce is too short", shown: "Auth error: nonce is too short" },
    { error: "Cloud error: Poll request failed: connection refused", shown: "Cloud error: Poll request failed: connection refused" },
  ])("a poll refused with $error shows $shown", async ({ error, shown }) => {
    bridge.reject("poll_claim_by_nonce", error);
    await mount();
    await signIn();
    expect(screen.getByRole("alert").textContent).toContain(shown);
    expect(steps()).toContainEqual(["account_link_poll_error", error]);
    const polls = polledNonces().length;
    await advance(6_000);
    expect(polledNonces()).toHaveLength(polls);
  });

  it("shows Still waiting? from 15 s and gives up at 180 s", async () => {
    await mount();
    await signIn();
    await advance(14_000);
    expect(screen.queryByText(/Still waiting\?/)).toBeNull();
    await advance(1_000);
    expect(screen.getByText(/Still waiting\?/)).toBeTruthy();
    await advance(164_000);
    expect(screen.queryByRole("alert")).toBeNull();
    await advance(1_000);
    expect(screen.getByRole("alert").textContent).toContain(TIMEOUT_MESSAGE);
    expect(steps()).toContainEqual(["account_link_waiting_timeout", null]);
    const polls = polledNonces().length;
    await advance(4_000);
    expect(polledNonces()).toHaveLength(polls);
  });

  it("Try again at 100 s starts over with a new nonce, polls only that one and gives it a full 180 s", async () => {
    const first = deferred<null>();
    bridge.respond("poll_claim_by_nonce", (args: Record<string, unknown> | undefined) =>
      args?.nonce === openedNonces()[0] ? first.promise : null,
    );
    await mount();
    await signIn();
    await advance(100_000);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Try again" }));
      await settle(10);
    });
    const [old, fresh] = openedNonces();
    expect(fresh).toMatch(/^[0-9a-f]{64}$/);
    expect(fresh).not.toBe(old);
    const before = polledNonces().length;
    await advance(10_000);
    expect(polledNonces().slice(before).every((n) => n === fresh)).toBe(true);
    expect(screen.queryByText(/Still waiting\?/)).toBeNull();

    // The first attempt's late answer is dropped.
    await act(async () => first.resolve({ user_token: "linked", email: "old@example.com" } as never));
    expect(screen.queryByText(/Linked to/)).toBeNull();

    await advance(169_000);
    expect(screen.queryByRole("alert")).toBeNull();
    await advance(1_000);
    expect(screen.getByRole("alert").textContent).toContain(TIMEOUT_MESSAGE);
  });

  it("Cancel returns to idle and stops polling", async () => {
    await mount();
    await signIn();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Cancel" })));
    const polls = polledNonces().length;
    await advance(10_000);
    expect(polledNonces()).toHaveLength(polls);
    expect(screen.getByRole("button", { name: "Sign in to Tindlewick" })).toBeTruthy();
  });

  it("a browser that cannot be opened shows the error with the nonce masked, and keeps it out of telemetry", async () => {
    await mount();
    bridge.respond("open_signin_browser", (args: Record<string, unknown> | undefined) =>
      Promise.reject(`Cloud error: Failed to open browser: no handler. Open manually: https://site.test/auth/desktop?nonce=${args?.nonce}`),
    );
    await signIn();
    const [nonce] = openedNonces();
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain("Failed to open browser: no handler.");
    expect(alert.textContent).toContain("Open this URL manually in your browser");
    expect(alert.innerHTML).not.toContain(nonce);
    expect(JSON.stringify(bridge.callsOf("log_onboarding_step"))).not.toContain(nonce);
    expect(steps()).toContainEqual(["account_link_signin_error", "Cloud error: Failed to open browser: no handler."]);

    // Copy writes the whole address, nonce included; "Copied" shows for 1.5 s.
    const writeText = vi.fn().mockResolvedValue(undefined);
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Copy" }));
      await settle();
    });
    expect(writeText).toHaveBeenCalledWith(`https://site.test/auth/desktop?nonce=${nonce}`);
    expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();
    await advance(1_500);
    expect(screen.getByRole("button", { name: "Copy" })).toBeTruthy();
  });
});

describe("claim links", () => {
  it("a claim-link success while idle links the account 1.5 s later", async () => {
    await mount();
    bridge.respond("get_user_token_status", "linked");
    await act(async () => bridge.emit("deep-link-claim-success", { email: "grace@example.com", display_name: null }));
    expect(screen.getByText("Linked to grace@example.com")).toBeTruthy();
    expect(steps()).toContainEqual(["account_link_success", "deeplink"]);
    await advance(1_499);
    expect(useAccountStore.getState().linked).toBe(false);
    await advance(1);
    await act(() => settle());
    expect(useAccountStore.getState().linked).toBe(true);
  });

  it("a claim-link success in streamer mode shows the address masked", async () => {
    localStorage.setItem("tw_streamer_mode", "1");
    await mount();
    await act(async () => bridge.emit("deep-link-claim-success", { email: "grace@example.com", display_name: null }));
    expect(screen.getByText("Linked to user@***")).toBeTruthy();
    expect(document.body.textContent).not.toContain("grace@example.com");
  });

  it("a claim-link error while waiting shows its message and stops polling", async () => {
    await mount();
    await signIn();
    await act(async () => bridge.emit("deep-link-claim-error", "Cloud error: Claim link already used"));
    expect(screen.getByRole("alert").textContent).toContain("Cloud error: Claim link already used");
    expect(steps()).toContainEqual(["account_link_deeplink_error", "Cloud error: Claim link already used"]);
    const polls = polledNonces().length;
    await advance(6_000);
    expect(polledNonces()).toHaveLength(polls);
  });

  it("stops listening when the screen goes", async () => {
    const { unmount } = render(<AccountLinkScreen />);
    await act(() => settle(10));
    expect(bridge.listenerCount("deep-link-claim-success")).toBe(1);
    unmount();
    await act(() => settle(10));
    expect(bridge.listenerCount("deep-link-claim-success")).toBe(0);
    expect(bridge.listenerCount("deep-link-claim-error")).toBe(0);
  });
});
