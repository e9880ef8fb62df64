// The "try it for real" step's watch over real dictations: while the step is
// shown it listens to the dictation events and, after a while with nothing
// delivered, offers a hint. Entering the step starts afresh; leaving it stops
// the timer and the listeners.

import { useCallback, useEffect, useRef, useState } from "react";
import { listen } from "../../shared/bridge";
import {
  TRY_IT_EVENTS,
  TRY_IT_IDLE_HINT_MS,
  TRY_IT_START,
  isDelivered,
  tryItReduce,
  type TryItState,
} from "./onboardingModel";

export interface TryIt extends TryItState {
  idleHint: boolean;
  clearFailure(): void;
}

/** `onFirstDelivery` runs for the first delivered dictation of the flow only. */
export function useTryIt(active: boolean, onFirstDelivery: () => void): TryIt {
  const [state, setState] = useState<TryItState>(TRY_IT_START);
  const [idleHint, setIdleHint] = useState(false);
  const confirmed = useRef(false);
  const firstDelivery = useRef(onFirstDelivery);
  firstDelivery.current = onFirstDelivery;

  useEffect(() => {
    if (!active) return;
    setState(TRY_IT_START);
    setIdleHint(false);
    const timer = setTimeout(() => setIdleHint(true), TRY_IT_IDLE_HINT_MS);
    let ended = false;
    const unlistens = TRY_IT_EVENTS.map((event) =>
      listen<unknown>(event, ({ payload }) => {
        if (ended) return;
        setState((current) => tryItReduce(current, event, payload));
        if (isDelivered(event, payload) && !confirmed.current) {
          confirmed.current = true;
          firstDelivery.current();
        }
      }),
    );
    return () => {
      ended = true;
      clearTimeout(timer);
      for (const u of unlistens) void u.then((unlisten) => unlisten()).catch(() => {});
    };
  }, [active]);

  const clearFailure = useCallback(() => setState((current) => ({ ...current, failure: null })), []);

  return { ...state, idleHint, clearFailure };
}
