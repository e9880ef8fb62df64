// One setting the native side keeps, as the Settings view shows and changes
// it: read once at mount (a failure is logged and the initial value stays),
// and changed either optimistically (shown at once, put back when refused)
// or only once the native side accepted it.

import { useCallback, useEffect, useRef, useState } from "react";
import { changeOnceAccepted, changeOptimistically } from "../../lib/stores/optimistic";

export interface NativeSettingOptions<T> {
  initial: T;
  /** reads the value; null for a setting the view does not read */
  load: (() => Promise<T>) | null;
  /** logged with the error when the read fails */
  loadFailed: string;
  save: (value: T) => Promise<unknown>;
  /** logged with the error when the change is refused */
  saveFailed: string;
  /** "optimistic" (the default): shown at once and put back when refused; "confirmed": shown once accepted */
  mode?: "optimistic" | "confirmed";
}

export interface NativeSetting<T> {
  value: T;
  /** Changes the setting; resolves with the refusal, or null once accepted. */
  set(next: T): Promise<unknown>;
}

export function useNativeSetting<T>(options: NativeSettingOptions<T>): NativeSetting<T> {
  const [value, setValue] = useState<T>(options.initial);
  const shown = useRef<T>(options.initial);
  const touched = useRef(false);
  const latest = useRef(options);
  latest.current = options;

  const show = useCallback((next: T) => {
    shown.current = next;
    setValue(next);
  }, []);

  useEffect(() => {
    const { load, loadFailed } = latest.current;
    if (!load) return;
    let gone = false;
    load().then(
      (answer) => {
        // A change the user made meanwhile wins over the read.
        if (!gone && !touched.current) show(answer);
      },
      (error: unknown) => console.error(loadFailed, error),
    );
    return () => {
      gone = true;
    };
  }, [show]);

  const set = useCallback(
    async (next: T) => {
      const { save, saveFailed, mode = "optimistic" } = latest.current;
      touched.current = true;
      const change = mode === "optimistic" ? changeOptimistically : changeOnceAccepted;
      return change({ read: () => shown.current, show }, next, save, saveFailed);
    },
    [show],
  );

  return { value, set };
}
