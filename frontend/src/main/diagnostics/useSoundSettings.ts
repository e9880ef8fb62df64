// Opening the system's sound settings from a button, and what to say when it
// cannot be opened (no sound-settings program installed, one that fails to
// start): the native side's reason, shown beside the button and logged.

import { useCallback, useEffect, useRef, useState } from "react";
import * as api from "../../lib/api";
import { errorText } from "../../lib/errors";

export function useSoundSettings(logTag: string) {
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const open = useCallback(() => {
    setError(null);
    api.openAudioSettings().catch((failure: unknown) => {
      console.error(`${logTag} Could not open Sound settings:`, failure);
      if (mounted.current) setError(errorText(failure));
    });
  }, [logTag]);

  const clear = useCallback(() => setError(null), []);
  return { open, error, clear };
}
