// The screen the main window shows while this installation is not linked to
// a web account. It finds an existing link (held by the native side, or in
// the keychain), or links by a browser sign-in: a fresh nonce per attempt,
// polled every 2 s for up to 180 s, or the claim link the native side reports
// by event in any state. Once linked it tells AccountStore and the frame
// moves on. After the user signed out in this session it does not restore
// the keychain's token by itself: it offers "Sign back in".

import { Check, Loader2, RefreshCw, Wifi } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import * as api from "../../lib/api";
import { errorText } from "../../lib/errors";
import { dashboardUrl } from "../../lib/links";
import { isLinkedAnswer, useAccountStore } from "../../lib/stores/accountStore";
import { maskEmail, useStreamerModeOn } from "../../lib/streamerMode";
import { logoUrl } from "../../shared/logo";
import {
  CLOCK_TICK_MS,
  GIVE_UP_MS,
  HANDOVER_MS,
  POLL_EVERY_MS,
  STILL_WAITING_MS,
  TIMEOUT_MESSAGE,
  generateNonce,
  maskNonce,
  pollErrorMessage,
  telemetryDetail,
} from "./accountLink";

export type LinkState = "idle" | "waiting" | "success" | "error";

export const COPIED_MS = 1_500;

interface Attempt {
  nonce: string;
  startedAt: number;
}

function step(name: string, details: string | null = null): void {
  api.logOnboardingStep(name, details).catch(() => {});
}

export function AccountLinkScreen() {
  const setLinked = useAccountStore((s) => s.setLinked);
  const setIdentity = useAccountStore((s) => s.setIdentity);
  const [signedOutAtMount] = useState(() => useAccountStore.getState().signedOut);
  const masked = useStreamerModeOn();
  const [phase, setPhase] = useState<LinkState>("idle");
  const [address, setAddress] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [elapsed, setElapsed] = useState(0);
  const [attempt, setAttempt] = useState<Attempt | null>(null);
  const [manualUrl, setManualUrl] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [offerRestore, setOfferRestore] = useState(signedOutAtMount);

  const phaseRef = useRef(phase);
  phaseRef.current = phase;
  const attemptRef = useRef(attempt);
  attemptRef.current = attempt;
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const later = useCallback((ms: number, run: () => void) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      run();
    }, ms);
    timers.current.add(timer);
  }, []);

  const succeed = useCallback(
    (email: string | null, how: keyof typeof HANDOVER_MS, displayName: string | null = null) => {
      setPhase("success");
      setAddress(email);
      setError(null);
      setAttempt(null);
      // Kept for this session (streamer mode, the feedback form); a restored link reports none.
      if (email !== null) setIdentity(email, displayName);
      later(HANDOVER_MS[how], () => {
        if (how !== "deeplink") return setLinked(true);
        // The native side stored the token while claiming the link.
        api.getUserTokenStatus().then(
          (status) => isLinkedAnswer(status) && setLinked(true),
          () => {},
        );
      });
    },
    [later, setLinked, setIdentity],
  );

  const fail = useCallback((message: string) => {
    setPhase("error");
    setError(message);
    setAttempt(null);
  }, []);

  // Mount: an existing link, the keychain, the manual address, the claim link events.
  useEffect(() => {
    let gone = false;
    step("account_link_screen_shown");
    void (async () => {
      try {
        if (isLinkedAnswer(await api.getUserTokenStatus())) {
          if (!gone) succeed(null, "existing");
          return;
        }
      } catch {
        // A failed read leaves the screen idle.
      }
      if (signedOutAtMount) return;
      try {
        if (isLinkedAnswer(await api.restoreUserTokenFromKeyring()) && !gone) {
          step("account_link_keyring_restore");
          succeed(null, "existing");
        }
      } catch {
        // As above.
      }
    })();
    api.getSigninUrl(null).then(
      (url) => !gone && setManualUrl(url),
      () => {},
    );

    const unlistens: Array<Promise<() => void>> = [
      api.onDeepLinkClaimSuccess((payload) => {
        step("account_link_success", "deeplink");
        succeed(payload?.email ?? null, "deeplink", payload?.display_name ?? null);
      }),
      api.onDeepLinkClaimError((message) => {
        const text = errorText(message);
        step("account_link_deeplink_error", telemetryDetail(text));
        fail(text);
      }),
    ];
    const pending = timers.current;
    return () => {
      gone = true;
      for (const u of unlistens) void u.then((unlisten) => unlisten());
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
    // Once per mount: the handlers only set state.
  }, []);

  // The waiting clock.
  useEffect(() => {
    if (phase !== "waiting" || !attempt) {
      setElapsed(0);
      return;
    }
    setElapsed(0);
    const timer = setInterval(() => {
      const waited = Date.now() - attempt.startedAt;
      setElapsed(waited);
      if (waited >= GIVE_UP_MS) {
        step("account_link_waiting_timeout");
        fail(TIMEOUT_MESSAGE);
      }
    }, CLOCK_TICK_MS);
    return () => clearInterval(timer);
  }, [phase, attempt, fail]);

  // Polling the current nonce; answers for an earlier attempt or after leaving "waiting" are dropped.
  useEffect(() => {
    if (phase !== "waiting" || !attempt) return;
    let current = true;
    let inFlight = false;
    const poll = () => {
      if (inFlight) return;
      inFlight = true;
      api.pollClaimByNonce(attempt.nonce).then(
        (result) => {
          inFlight = false;
          if (!current || !result) return;
          step("account_link_success", "poll");
          succeed(result.email ?? null, "poll", result.display_name ?? null);
        },
        (reason: unknown) => {
          inFlight = false;
          if (!current) return;
          const text = errorText(reason);
          step("account_link_poll_error", telemetryDetail(text));
          fail(pollErrorMessage(text));
        },
      );
    };
    poll();
    const timer = setInterval(poll, POLL_EVERY_MS);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [phase, attempt, succeed, fail]);

  const signIn = () => {
    const next: Attempt = { nonce: generateNonce(), startedAt: Date.now() };
    setAttempt(next);
    setPhase("waiting");
    setError(null);
    step("account_link_signin_clicked");
    api.getSigninUrl(next.nonce).then(setManualUrl, () => {});
    api.openSigninBrowser(next.nonce).catch((reason: unknown) => {
      if (attemptRef.current?.nonce !== next.nonce || phaseRef.current !== "waiting") return;
      const text = errorText(reason);
      step("account_link_signin_error", telemetryDetail(text));
      fail(text);
    });
  };

  const cancel = () => {
    setPhase("idle");
    setError(null);
    setAttempt(null);
  };

  const signBackIn = async () => {
    try {
      if (isLinkedAnswer(await api.restoreUserTokenFromKeyring())) {
        step("account_link_keyring_restore");
        succeed(null, "existing");
      } else {
        setOfferRestore(false);
      }
    } catch {
      // The keychain could not be read: the offer stays.
    }
  };

  const copyManualUrl = async () => {
    if (!manualUrl) return;
    try {
      await navigator.clipboard.writeText(manualUrl);
      setCopied(true);
      later(COPIED_MS, () => setCopied(false));
    } catch {
      // Nothing to show: the address stays on screen.
    }
  };

  return (
    <div className="flex h-full items-center justify-center overflow-y-auto p-6">
      <div className="surface w-full max-w-sm rounded-2xl p-6 text-center">
        <div className="mx-auto flex h-16 w-16 items-center justify-center rounded-2xl bg-white p-2 shadow">
          <img src={logoUrl} alt="" className="h-full w-full object-contain" />
        </div>
        <h1 className="mt-4 text-xl font-semibold">Link your account</h1>
        <p className="mt-1 text-sm text-foreground-secondary">Sign in to link this device to your Tindlewick account.</p>

        <div className="mt-6">
          {phase === "success" && (
            <div className="flex flex-col items-center gap-2">
              <span className="flex h-12 w-12 items-center justify-center rounded-full bg-success/15 text-success">
                <Check size={28} aria-hidden="true" />
              </span>
              <p className="text-sm font-medium">Linked to {maskEmail(address, masked) || "your account"}</p>
            </div>
          )}

          {phase === "waiting" && (
            <div className="flex flex-col items-center gap-2">
              <Loader2 size={24} className="animate-spin text-primary" aria-hidden="true" />
              <p className="text-sm font-medium">Waiting for sign-in…</p>
              <p className="text-xs text-foreground-secondary">
                Complete sign-in in your browser. The app will link automatically.
              </p>
              {elapsed >= STILL_WAITING_MS && (
                <div className="mt-2 w-full rounded-lg border border-border p-3 text-xs text-foreground-secondary">
                  <p>Still waiting? If the browser window didn't open, or you already signed in:</p>
                  <button
                    type="button"
                    onClick={signIn}
                    className="mx-auto mt-2 flex items-center gap-1.5 rounded-md bg-secondary px-3 py-1.5 font-medium text-foreground hover:bg-secondary-hover"
                  >
                    <RefreshCw size={13} aria-hidden="true" />
                    Try again
                  </button>
                </div>
              )}
              <button type="button" onClick={cancel} className="mt-1 text-xs text-foreground-muted hover:underline">
                Cancel
              </button>
            </div>
          )}

          {(phase === "idle" || phase === "error") && (
            <div className="flex flex-col gap-2">
              {offerRestore && (
                <>
                  <p className="text-xs text-foreground-secondary">You signed out of Tindlewick on this device.</p>
                  <button
                    type="button"
                    onClick={() => void signBackIn()}
                    className="w-full rounded-lg border border-primary px-4 py-2.5 text-sm font-medium text-primary hover:bg-primary/10"
                  >
                    Sign back in
                  </button>
                </>
              )}
              <button
                type="button"
                onClick={signIn}
                className="w-full rounded-lg bg-primary px-4 py-2.5 text-sm font-medium text-primary-foreground hover:bg-primary-hover"
              >
                Sign in to Tindlewick
              </button>
              <p className="text-xs text-foreground-muted">Opens your browser to sign in. Takes about 30 seconds.</p>
            </div>
          )}

          {phase === "error" && error && (
            <div role="alert" className="mt-4 rounded-lg border border-destructive/40 bg-destructive/10 p-3 text-left text-xs">
              <p className="break-words text-destructive">{maskNonce(error)}</p>
              {manualUrl && (
                <div className="mt-3">
                  <p className="font-medium text-foreground">Open this URL manually in your browser</p>
                  <div className="mt-1 flex items-center gap-2">
                    <code title={maskNonce(manualUrl)} className="min-w-0 flex-1 truncate rounded bg-background px-2 py-1 font-mono">
                      {maskNonce(manualUrl)}
                    </code>
                    <button
                      type="button"
                      onClick={() => void copyManualUrl()}
                      className="shrink-0 rounded-md bg-secondary px-2 py-1 font-medium text-foreground hover:bg-secondary-hover"
                    >
                      {copied ? "Copied" : "Copy"}
                    </button>
                  </div>
                </div>
              )}
              <div className="mt-3 flex gap-4">
                <button type="button" onClick={signIn} className="font-medium text-primary hover:underline">
                  Try again
                </button>
                <a href={dashboardUrl()} target="_blank" rel="noopener noreferrer" className="font-medium text-primary hover:underline">
                  Open dashboard
                </a>
              </div>
            </div>
          )}
        </div>

        <p className="mt-6 flex items-center justify-center gap-1.5 text-xs text-foreground-muted">
          <Wifi size={13} aria-hidden="true" />
          An internet connection is required
        </p>
      </div>
    </div>
  );
}
