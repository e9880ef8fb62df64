// A component's subscription to one native event for as long as it is
// mounted.

import { useEffect, useRef } from "react";
import type { UnlistenFn } from "../shared/bridge";

/**
 * Subscribes with `subscribe` (an `on*` function of the command layer) on
 * mount and unsubscribes on unmount, also when the subscription resolves only
 * after the unmount. The latest `handler` receives each payload, so it may
 * read the component's current state without re-subscribing. A failed
 * subscription is logged.
 */
export function useSubscription<T>(
  subscribe: (callback: (payload: T) => void) => Promise<UnlistenFn>,
  handler: (payload: T) => void,
): void {
  const latest = useRef(handler);
  latest.current = handler;

  useEffect(() => {
    let mounted = true;
    let unlisten: UnlistenFn | undefined;
    subscribe((payload) => {
      if (mounted) latest.current(payload);
    }).then(
      (fn) => {
        if (mounted) unlisten = fn;
        else fn();
      },
      (error) => console.error("Failed to subscribe:", error),
    );
    return () => {
      mounted = false;
      unlisten?.();
    };
  }, [subscribe]);
}
