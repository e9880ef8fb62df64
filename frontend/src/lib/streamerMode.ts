// Streamer mode: a flag in web storage that masks the account address on
// screen. It is followed live: within the page through the
// "tw-streamer-changed" event, from the other window through storage events.
// Turning it on is offered to one account only, recognised by the hash of its
// address. Turning it off is offered to everyone while it is on: the flag
// outlives the session, the address that unlocks the switch does not (a
// restored link reports none), and a mode nobody can end would hide the
// address for good.

import { useCallback, useEffect, useSyncExternalStore } from "react";
import { STORAGE_KEYS, STREAMER_CHANGED_EVENT, readStorage, removeStorage, writeStorage } from "../shared/webStorage";

/** `fnv1aHex` of the one account address the switch is offered to. */
export const STREAMER_LOCK_HASH = "3a9e72b5";

/** What masked addresses and names read as. */
export const MASKED_IDENTITY = "Tindlewick";
export const MASKED_EMAIL = "user@***";

/** The shortcut hint shown beside the switch. */
export const STREAMER_SHORTCUT_LABEL = "Ctrl+Shift+S";

const FNV_OFFSET_BASIS = 2166136261;
const FNV_PRIME = 16777619;

/**
 * 32-bit FNV-1a over the UTF-16 code units of the lower-cased text, as eight
 * lower-case hexadecimal digits.
 */
export function fnv1aHex(text: string): string {
  const lower = text.toLowerCase();
  let hash = FNV_OFFSET_BASIS;
  for (let i = 0; i < lower.length; i++) {
    hash ^= lower.charCodeAt(i);
    hash = Math.imul(hash, FNV_PRIME) >>> 0;
  }
  return hash.toString(16).padStart(8, "0");
}

/** Whether `address` is the account the switch is offered to. */
export function isStreamerAccount(address: string | null | undefined): boolean {
  return !!address && fnv1aHex(address) === STREAMER_LOCK_HASH;
}

export function isStreamerModeOn(): boolean {
  return readStorage(STORAGE_KEYS.streamerMode) === "1";
}

/**
 * Stores the flag ("1", or the key removed) and then tells the page. When
 * storage refuses, nothing changes and nothing is sent; returns whether the
 * flag was stored.
 */
export function setStreamerMode(on: boolean): boolean {
  const stored = on ? writeStorage(STORAGE_KEYS.streamerMode, "1") : removeStorage(STORAGE_KEYS.streamerMode);
  if (!stored) return false;
  window.dispatchEvent(new Event(STREAMER_CHANGED_EVENT));
  return true;
}

/** The address to show: itself unmasked; masked, "Tindlewick" for the streamer's account, else "user@***". */
export function maskEmail(address: string | null | undefined, masking: boolean): string {
  if (!masking || !address) return address ?? "";
  return isStreamerAccount(address) ? MASKED_IDENTITY : MASKED_EMAIL;
}

/** The name to show: itself unmasked; masked, "Tindlewick" for a non-empty name and "" for none. */
export function maskName(name: string | null | undefined, masking: boolean): string {
  if (!masking) return name ?? "";
  return name ? MASKED_IDENTITY : "";
}

function subscribe(onChange: () => void): () => void {
  const onStorage = (event: StorageEvent) => {
    if (event.key === null || event.key === STORAGE_KEYS.streamerMode) onChange();
  };
  window.addEventListener(STREAMER_CHANGED_EVENT, onChange);
  window.addEventListener("storage", onStorage);
  return () => {
    window.removeEventListener(STREAMER_CHANGED_EVENT, onChange);
    window.removeEventListener("storage", onStorage);
  };
}

/** The streamer-mode flag, re-rendering when it changes here or in the other window. */
export function useStreamerModeOn(): boolean {
  return useSyncExternalStore(subscribe, isStreamerModeOn, () => false);
}

/** Whether a key press is the streamer-mode shortcut, Ctrl+Shift+S. */
export function isStreamerShortcut(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "shiftKey">): boolean {
  return (event.key === "S" || event.key === "s") && event.ctrlKey && event.shiftKey;
}

export interface StreamerMode {
  /** the stored flag: masking applies for every user while it is on */
  enabled: boolean;
  /** whether the switch (card and Ctrl+Shift+S) is offered: to the streamer's account, and to anyone while the mode is on */
  canToggle: boolean;
  /** stores the inverse of the stored flag */
  toggle(): void;
}

/** Whether the switch is offered: always while the mode is on, else only to the streamer's account. */
export function canToggleStreamerMode(address: string | null | undefined, enabled: boolean): boolean {
  return enabled || isStreamerAccount(address);
}

/**
 * Streamer mode for the account `address`. While the switch is offered,
 * Ctrl+Shift+S anywhere in the window toggles it (its default action
 * stopped); a press whose default action another listener already stopped
 * is left alone, so several users of the hook toggle once per press.
 */
export function useStreamerMode(address: string | null | undefined): StreamerMode {
  const enabled = useStreamerModeOn();
  const canToggle = canToggleStreamerMode(address, enabled);
  const toggle = useCallback(() => {
    setStreamerMode(!isStreamerModeOn());
  }, []);

  useEffect(() => {
    if (!canToggle) return;
    const onKey = (event: KeyboardEvent) => {
      // The frame and the Settings card both listen: one press is one toggle.
      if (event.defaultPrevented || !isStreamerShortcut(event)) return;
      event.preventDefault();
      toggle();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [canToggle, toggle]);

  return { enabled, canToggle, toggle };
}
