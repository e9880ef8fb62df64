// Step 7: waits for one real dictation into another application, and says
// what went wrong when an attempt did not arrive.

import { AlertCircle, CheckCircle2, Loader2, Rocket } from "lucide-react";
import type { RecordingMode } from "../../../lib/types";
import { KeyCap } from "../../KeyCaps";
import { RestingPulse } from "../../components/RestingPulse";
import { FALLBACK_HOTKEY, tryItFailureCard } from "../onboardingTexts";
import type { TryIt } from "../useTryIt";
import { StepHeader } from "./StepHeader";

export interface TryItStepProps {
  hotkey: string;
  mode: RecordingMode;
  tryIt: TryIt;
  onSkip: () => void;
}

export function TryItStep({ hotkey, mode, tryIt, onSkip }: TryItStepProps) {
  const key = hotkey || FALLBACK_HOTKEY;
  const cap = <KeyCap>{key}</KeyCap>;
  const success = tryIt.status === "success";
  const hint = tryIt.idleHint && tryIt.status === "waiting" && tryIt.failure === null;
  const card = tryIt.failure !== null ? tryItFailureCard(tryIt.failure, mode, key) : null;

  return (
    <div className="flex flex-col gap-4">
      <StepHeader
        icon={<Rocket size={26} aria-hidden="true" />}
        title="Try it for real"
        subtitle="Setup finishes once a real dictation has landed in another app. This step waits for that to happen."
      />
      <ol className="space-y-2 text-sm text-foreground">
        <Line n={1}>Click into a text field in another app — a text editor, your browser, an email draft.</Line>
        <Line n={2}>
          {mode === "push_to_talk" ? (
            <>Hold {cap} while you say something, then let go.</>
          ) : (
            <>Press {cap}, say something, then press it again.</>
          )}
        </Line>
        <Line n={3}>Your words appear where you clicked. Come back here and this step will have noticed.</Line>
      </ol>

      <div aria-live="polite" className="rounded-xl border border-border bg-background-secondary p-3 text-sm">
        {success ? (
          <p className="flex items-center gap-2 text-success">
            <CheckCircle2 size={18} aria-hidden="true" /> It worked — your words landed in the other app.
          </p>
        ) : card !== null ? (
          <div role="alert" className="space-y-1">
            <p className="flex items-center gap-2 font-medium text-foreground">
              <AlertCircle size={16} className="text-warning" aria-hidden="true" /> {card.heading}
            </p>
            <p className="text-foreground-secondary">{card.advice}</p>
            <button type="button" onClick={tryIt.clearFailure} className="text-accent underline underline-offset-2">
              Try again
            </button>
          </div>
        ) : tryIt.status === "recording" ? (
          <p className="flex items-center gap-2 text-foreground">
            <span className="h-2 w-2 animate-pulse rounded-full bg-accent-recording" aria-hidden="true" /> Listening…
          </p>
        ) : tryIt.status === "transcribing" ? (
          <p className="flex items-center gap-2 text-foreground">
            <Loader2 size={16} className="animate-spin" aria-hidden="true" /> Transcribing…
          </p>
        ) : (
          <p className="flex items-center gap-2 text-foreground-secondary">
            <RestingPulse className="h-2 w-2 rounded-full bg-primary" aria-hidden="true" /> Waiting for your first
            dictation…
          </p>
        )}
      </div>
      {hint && (
        <p className="text-xs text-foreground-secondary">
          Nothing happens when you press {cap}? Another app may already own that shortcut — go back one step and pick a
          different one. And make sure you clicked into a text field first: the text goes wherever the cursor was when you
          pressed it.
        </p>
      )}
      {!success && (card !== null || hint) && (
        <button type="button" onClick={onSkip} className="self-center text-xs text-foreground-muted underline underline-offset-2">
          Finish setup without testing
        </button>
      )}
    </div>
  );
}

function Line({ n, children }: { n: number; children: React.ReactNode }) {
  return (
    <li className="flex items-start gap-3">
      <span className="flex h-5 w-5 shrink-0 items-center justify-center rounded-full bg-primary/15 text-xs font-medium text-primary">
        {n}
      </span>
      <span>{children}</span>
    </li>
  );
}
