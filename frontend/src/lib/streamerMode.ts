// Whether streamer mode is on, followed live: within the page through the
// "tw-streamer-changed" event, from the other window through storage events.

import { useSyncExternalStore } from "react";
import { STORAGE_KEYS, STREAMER_CHANGED_EVENT, readStorage } from "../shared/webStorage";

export function isStreamerModeOn(): boolean {
  return readStorage(STORAGE_KEYS.streamerMode) === "1";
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
