// Step 5: the activation hotkey (captured with the Settings card's rule) and
// the recording mode.

import { Hand, Keyboard, Repeat } from "lucide-react";
import type { RecordingMode } from "../../../lib/types";
import { KeyCap } from "../../KeyCaps";
import { RestingPulse } from "../../components/RestingPulse";
import { StepHeader } from "./StepHeader";

export interface HotkeyCapture {
  capturing: boolean;
  captured: string;
  error: string;
  begin(): void;
  cancel(): void;
  save(): Promise<boolean>;
}

export interface HotkeyStepProps {
  hotkey: string;
  capture: HotkeyCapture;
  mode: RecordingMode;
  onMode: (mode: RecordingMode) => void;
}

const MODES: Array<{ mode: RecordingMode; title: string; text: string; icon: typeof Repeat }> = [
  { mode: "toggle", title: "Toggle", text: "Press once to start/stop", icon: Repeat },
  { mode: "push_to_talk", title: "Push to talk", text: "Hold to record", icon: Hand },
];

export function HotkeyStep({ hotkey, capture, mode, onMode }: HotkeyStepProps) {
  return (
    <div className="flex flex-col gap-5">
      <StepHeader
        icon={<Keyboard size={26} aria-hidden="true" />}
        title="Set your hotkey"
        subtitle="Choose a keyboard shortcut to start recording."
      />
      <section className="space-y-2">
        <h2 className="text-sm font-medium text-foreground">Activation hotkey</h2>
        {capture.capturing ? (
          <div className="space-y-2 rounded-xl border border-dashed border-border-focus bg-background-secondary p-3">
            <p aria-live="polite" className="flex items-center justify-center gap-2 font-mono text-sm text-foreground">
              <RestingPulse className="flex" wake={capture.captured} aria-hidden="true">
                <Keyboard size={16} className="text-primary" aria-hidden="true" />
              </RestingPulse>
              {capture.captured || "Press a key combination…"}
            </p>
            {capture.error && (
              <p role="alert" className="text-center text-xs text-destructive">
                {capture.error}
              </p>
            )}
            <div className="flex justify-center gap-2">
              <button
                type="button"
                disabled={capture.captured === ""}
                onClick={() => void capture.save()}
                className="rounded-lg bg-primary px-3 py-1.5 text-sm font-medium text-primary-foreground hover:bg-primary-hover disabled:opacity-50"
              >
                Save
              </button>
              <button
                type="button"
                onClick={capture.cancel}
                className="rounded-lg border border-border px-3 py-1.5 text-sm text-foreground hover:bg-background-hover"
              >
                Cancel
              </button>
            </div>
          </div>
        ) : (
          <div className="flex items-center gap-3 rounded-xl border border-border p-3">
            <span aria-label="Current hotkey" className="flex-1">
              <KeyCap>{hotkey}</KeyCap>
            </span>
            <button type="button" onClick={capture.begin} className="text-sm text-accent underline underline-offset-2">
              Change
            </button>
          </div>
        )}
      </section>
      <section className="space-y-2">
        <h2 className="text-sm font-medium text-foreground">Recording mode</h2>
        <div role="radiogroup" aria-label="Recording mode" className="grid grid-cols-2 gap-2">
          {MODES.map(({ mode: m, title, text, icon: Icon }) => (
            <button
              key={m}
              type="button"
              role="radio"
              aria-checked={mode === m}
              onClick={() => onMode(m)}
              className={`flex flex-col items-start gap-1 rounded-xl border p-3 text-left ${
                mode === m ? "border-primary bg-primary/10" : "border-border hover:bg-background-hover"
              }`}
            >
              <Icon size={18} className="text-primary" aria-hidden="true" />
              <span className="text-sm font-medium text-foreground">{title}</span>
              <span className="text-xs text-foreground-secondary">{text}</span>
            </button>
          ))}
        </div>
      </section>
    </div>
  );
}
