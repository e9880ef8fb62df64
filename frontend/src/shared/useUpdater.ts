// The latest update status, kept current from the "update-status" event.

import { useEffect, useState } from "react";
import { listen, type UnlistenFn } from "./bridge";
import { checkForUpdates, getUpdateStatus, type UpdateStatus } from "./updates";

/** Whether a value the native side sent has the status record's shape (a tag it may name). */
function isUpdateStatus(value: unknown): value is UpdateStatus {
  return typeof value === "object" && value !== null && typeof (value as { status?: unknown }).status === "string";
}

/**
 * Starts as {status: "idle"}, takes the native status once (a late answer
 * after unmount is dropped, a failure ignored) and then every "update-status"
 * payload (a value without a status tag is ignored). With `nudgeOnVisible` (the default) each return of the page to
 * visible asks for an unforced check, errors ignored.
 */
export function useUpdater(options: { nudgeOnVisible?: boolean } = {}): UpdateStatus {
  const nudgeOnVisible = options.nudgeOnVisible ?? true;
  const [status, setStatus] = useState<UpdateStatus>({ status: "idle" });

  useEffect(() => {
    let unmounted = false;
    let unlisten: UnlistenFn | undefined;

    getUpdateStatus().then(
      (initial) => {
        if (!unmounted && isUpdateStatus(initial)) setStatus(initial);
      },
      () => {},
    );
    listen<UpdateStatus>("update-status", (event) => {
      if (!unmounted && isUpdateStatus(event.payload)) setStatus(event.payload);
    }).then(
      (fn) => {
        if (unmounted) fn();
        else unlisten = fn;
      },
      () => {},
    );

    const onVisibility = () => {
      if (document.visibilityState === "visible") checkForUpdates(false).catch(() => {});
    };
    if (nudgeOnVisible) document.addEventListener("visibilitychange", onVisibility);

    return () => {
      unmounted = true;
      unlisten?.();
      if (nudgeOnVisible) document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [nudgeOnVisible]);

  return status;
}
