// The microphone test of the first-run flow: start a capture, stop it into a
// test transcription, keep the result and count failed tests. A capture
// still running when the user leaves the step (or the flow goes away) is
// stopped and its result thrown away, so the microphone does not stay open
// and the test audio is never delivered by a later hotkey press.

import { useCallback, useEffect, useRef, useState } from "react";
import * as api from "../../lib/api";
import { errorText } from "../../lib/errors";
import type { MicTestResult } from "../../lib/types";
import { micDiagnosis, type Diagnosis, type MicState } from "./onboardingModel";

export interface MicTest {
  state: MicState;
  text: string;
  error: string | null;
  result: MicTestResult | null;
  diagnosis: Diagnosis | null;
  failures: number;
  start(): void;
  stop(): void;
  /** back to idle, forgetting text, error and result */
  reset(): void;
  /** stops a running capture and discards what it heard */
  abandon(): void;
}

export function useMicTest(log: (step: string, details?: string) => void, onFailedResult: () => void): MicTest {
  const [state, setStateValue] = useState<MicState>("idle");
  const stateRef = useRef<MicState>("idle");
  const setState = useCallback((next: MicState) => {
    stateRef.current = next;
    setStateValue(next);
  }, []);
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<MicTestResult | null>(null);
  const [failures, setFailures] = useState(0);
  // Bumped by abandon and reset: answers of an earlier attempt are ignored.
  const attempt = useRef(0);
  const callbacks = useRef({ log, onFailedResult });
  callbacks.current = { log, onFailedResult };

  const fail = useCallback(
    (failure: unknown) => {
      setState("error");
      setError(errorText(failure));
      setFailures((n) => n + 1);
    },
    [setState],
  );

  const start = useCallback(() => {
    const mine = ++attempt.current;
    setState("recording");
    setText("");
    setError(null);
    setResult(null);
    api.startRecording().catch((failure) => mine === attempt.current && fail(failure));
  }, [fail, setState]);

  const stop = useCallback(() => {
    const mine = attempt.current;
    setState("transcribing");
    api.runTestTranscription().then(
      (answer) => {
        if (mine !== attempt.current) return;
        const heard = answer.text.trim();
        const diagnosis = micDiagnosis(answer);
        setText(heard);
        setResult(answer);
        setState("result");
        if (diagnosis !== null) {
          setFailures((n) => n + 1);
          callbacks.current.onFailedResult();
        }
        callbacks.current.log("onboarding_mic_test_completed", heard !== "" ? "got_text" : (diagnosis ?? "no_words"));
      },
      (failure) => mine === attempt.current && fail(failure),
    );
  }, [fail, setState]);

  const reset = useCallback(() => {
    attempt.current++;
    setState("idle");
    setText("");
    setError(null);
    setResult(null);
  }, [setState]);

  const abandon = useCallback(() => {
    if (stateRef.current !== "recording") return;
    attempt.current++;
    setState("idle");
    api.runTestTranscription().catch(() => {});
  }, [setState]);

  // Unmounted mid-capture: stop it.
  useEffect(
    () => () => {
      if (stateRef.current === "recording") api.runTestTranscription().catch(() => {});
    },
    [],
  );

  return { state, text, error, result, diagnosis: micDiagnosis(result), failures, start, stop, reset, abandon };
}
