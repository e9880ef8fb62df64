// The Settings view's account link: browser sign-in without a nonce (the
// link completes through the deep-link events, which are heard for as long
// as the view is mounted), a setup code typed by hand, sign-out and account
// switch. The credential never reaches the page: the native side answers
// with a "linked" marker, which only sets the AccountStore's flag.

import { useCallback, useEffect, useState } from "react";
import * as api from "../../lib/api";
import { errorText } from "../../lib/errors";
import { isLinkedAnswer, useAccountStore } from "../../lib/stores/accountStore";

export type LinkState = "idle" | "waiting" | "claiming" | "success" | "error";

export const SWITCH_ACCOUNT_QUESTION = [
  "Switch account?",
  "This fully removes your Tindlewick credentials from this device. Use this if you want to sign in as a different person, or if you're handing this computer to someone else.",
  "If you just want to step away, use 'Sign out' instead — it's non-destructive and lets you sign back in instantly.",
].join("\n");

export interface AccountLink {
  state: LinkState;
  linkedAddress: string | null;
  error: string | null;
  linked: boolean;
  signIn(): void;
  cancelWaiting(): void;
  claimSetupCode(code: string): Promise<void>;
  signOut(): Promise<void>;
  switchAccount(): Promise<void>;
}

export function useAccountLink(): AccountLink {
  const setLinkedInStore = useAccountStore((s) => s.setLinked);
  const setIdentity = useAccountStore((s) => s.setIdentity);
  const [state, setState] = useState<LinkState>("idle");
  const [linkedAddress, setLinkedAddress] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [linked, setLinked] = useState(false);

  useEffect(() => {
    let gone = false;
    const stops: (() => void)[] = [];
    const keep = (stop: () => void) => (gone ? stop() : stops.push(stop));

    api.getUserTokenStatus().then(
      (answer) => {
        if (!gone && isLinkedAnswer(answer)) setLinked(true);
      },
      () => {},
    );
    api
      .onDeepLinkClaimSuccess((payload) => {
        setState("success");
        setLinkedAddress(payload?.email ?? null);
        setLinked(true);
        setIdentity(payload?.email ?? null, payload?.display_name ?? null);
        api.getUserTokenStatus().then(
          (answer) => isLinkedAnswer(answer) && setLinkedInStore(true),
          () => {},
        );
      })
      .then(keep, () => {});
    api
      .onDeepLinkClaimError((message) => {
        setState("error");
        setError(typeof message === "string" ? message : errorText(message));
      })
      .then(keep, () => {});
    return () => {
      gone = true;
      for (const stop of stops) stop();
    };
  }, [setIdentity, setLinkedInStore]);

  const signIn = useCallback(() => {
    setState("waiting");
    setError(null);
    api.openSigninBrowser(null).catch((failure: unknown) => {
      setState("error");
      setError(errorText(failure));
    });
  }, []);

  const claimSetupCode = useCallback(
    async (code: string) => {
      setState("claiming");
      setError(null);
      try {
        const result = await api.claimUserToken(null, code.trim().toUpperCase());
        setState("success");
        setLinkedAddress(result?.email ?? null);
        setLinked(true);
        setIdentity(result?.email ?? null, result?.display_name ?? null);
        if (isLinkedAnswer(result?.user_token)) setLinkedInStore(true);
      } catch (failure) {
        setState("error");
        setError(errorText(failure));
      }
    },
    [setIdentity, setLinkedInStore],
  );

  const afterSignOut = useCallback(() => {
    setLinkedInStore(false);
    setLinked(false);
    setState("idle");
    setLinkedAddress(null);
  }, [setLinkedInStore]);

  const signOut = useCallback(async () => {
    try {
      await api.signOut();
      afterSignOut();
    } catch (failure) {
      console.error("[Settings] sign_out failed", failure);
    }
  }, [afterSignOut]);

  const switchAccount = useCallback(async () => {
    if (!window.confirm(SWITCH_ACCOUNT_QUESTION)) return;
    try {
      await api.switchAccount();
      afterSignOut();
    } catch (failure) {
      console.error("[Settings] switch_account failed", failure);
    }
  }, [afterSignOut]);

  return {
    state,
    linkedAddress,
    error,
    linked,
    signIn,
    cancelWaiting: () => setState("idle"),
    claimSetupCode,
    signOut,
    switchAccount,
  };
}
