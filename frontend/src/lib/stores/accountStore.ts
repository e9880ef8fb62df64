// Whether this installation is linked to a web account: the gate of the main
// window. The native side answers with a "linked" marker, never the user
// token, and this store keeps only the flag: the credential is never held,
// logged, shown or written to web storage by the pages.
//
// The account's address and display name, when a link made in this session
// reported them, are kept in memory only (the native side does not keep
// them): streamer mode and the feedback form read them.

import { create } from "zustand";
import * as api from "../api";

export interface AccountState {
  linked: boolean;
  /** true until the start-up read has answered */
  isLoading: boolean;
  /**
   * The user ended the link in this session (sign-out or account switch):
   * the link screen then waits to be asked before restoring the keychain's
   * token, rather than signing straight back in.
   */
  signedOut: boolean;
  /** the linked account's address, when a link in this session reported one */
  email: string | null;
  displayName: string | null;

  /** Reads the link state; a failure is logged and counts as not linked. */
  restore(): Promise<void>;
  /** After a link (true) or a sign-out or account switch (false, which also marks `signedOut`). */
  setLinked(linked: boolean): void;
  /** What a completed link reported about the account. */
  setIdentity(email: string | null, displayName: string | null): void;
}

/** Whether a command's answer (the marker, or null) means linked. */
export function isLinkedAnswer(answer: unknown): boolean {
  return typeof answer === "string" && answer !== "";
}

export function createAccountStore() {
  return create<AccountState>()((set) => ({
    linked: false,
    isLoading: true,
    signedOut: false,
    email: null,
    displayName: null,

    async restore() {
      try {
        const answer = await api.getUserTokenStatus();
        set({ linked: isLinkedAnswer(answer), isLoading: false });
      } catch (error) {
        console.error("[AccountStore] Failed to read the account link:", error);
        set({ linked: false, isLoading: false });
      }
    },

    setLinked: (linked) =>
      set(linked ? { linked, signedOut: false } : { linked, signedOut: true, email: null, displayName: null }),
    setIdentity: (email, displayName) => set({ email: email || null, displayName: displayName || null }),
  }));
}

export type AccountStore = ReturnType<typeof createAccountStore>;

export const useAccountStore: AccountStore = createAccountStore();
