// Step 4: the microphone test, with the microphone choice, the level strip
// while recording, what was heard or why nothing was, and the view for a
// machine without input devices.

import { Check, Loader2, Mic, MicOff, RefreshCw } from "lucide-react";
import type { MotionValue } from "motion/react";
import { SYSTEM_DEFAULT, microphoneEntries, firstRunTooltip } from "../../../lib/microphones";
import type { AudioDevice } from "../../../lib/types";
import { ThemedSelect } from "../../components/ThemedSelect";
import { StripWave } from "../../strip/StripWave";
import type { LanguageOption } from "../onboardingModel";
import { NO_MICROPHONE_FOOTER, NO_MICROPHONE_TEXT, diagnosisCard } from "../onboardingTexts";
import type { MicTest } from "../useMicTest";
import { StepHeader } from "./StepHeader";

export interface MicTestStepProps {
  option: LanguageOption | null;
  devices: AudioDevice[];
  /** the stored choice; null for the system default */
  selectedDevice: string | null;
  onChooseDevice: (name: string | null) => void;
  deviceError: string | null;
  onRefresh: () => void;
  onOpenSoundSettings: () => void;
  /** why the sound settings could not be opened, after a try */
  soundSettingsError?: string | null;
  mic: MicTest;
  level: MotionValue<number>;
  /** the microphone line pulses to point at itself after a failed test */
  pulseDevice: boolean;
}

export function MicTestStep(props: MicTestStepProps) {
  const { devices, mic } = props;
  if (devices.length === 0)
    return (
      <NoMicrophone
        onRefresh={props.onRefresh}
        onOpenSoundSettings={props.onOpenSoundSettings}
        soundSettingsError={props.soundSettingsError ?? null}
      />
    );

  const recording = mic.state === "recording";
  const busy = recording || mic.state === "transcribing";
  const sentence = props.option?.testSentence ?? null;
  const selected = props.selectedDevice;

  return (
    <div className="flex flex-col gap-4">
      <StepHeader
        icon={<Mic size={26} aria-hidden="true" />}
        tone={recording ? "recording" : "primary"}
        title="Test your microphone"
        subtitle={sentence !== null ? "Read this sentence out loud:" : "Say a short sentence in your own language:"}
      />
      {sentence !== null && (
        <blockquote
          className={`rounded-xl border bg-background-secondary px-4 py-3 text-center text-base text-foreground transition-shadow ${
            recording ? "border-accent-recording shadow-[0_0_18px_hsl(var(--accent-recording)/0.35)]" : "border-border"
          }`}
        >
          {sentence}
        </blockquote>
      )}
      <label
        className={`flex items-center gap-2 self-center rounded-lg px-2 py-1 text-sm text-foreground-secondary ${
          props.pulseDevice ? "animate-pulse ring-2 ring-warning" : ""
        }`}
      >
        Microphone:
        <ThemedSelect
          aria-label="Microphone"
          title={firstRunTooltip(devices, selected)}
          disabled={busy}
          value={selected ?? SYSTEM_DEFAULT}
          onChange={(e) => props.onChooseDevice(e.target.value === SYSTEM_DEFAULT ? null : e.target.value)}
          wrapperClassName="w-64 max-w-full"
          className="truncate disabled:opacity-50"
        >
          {microphoneEntries(devices, selected).map((entry) => (
            <option key={entry.value} value={entry.value}>
              {entry.text}
            </option>
          ))}
        </ThemedSelect>
      </label>
      {props.deviceError !== null && (
        <p role="alert" className="text-center text-xs text-destructive">
          {props.deviceError}
        </p>
      )}

      <div className="flex flex-col items-center gap-3">
        {(mic.state === "idle" || mic.state === "error") && (
          <button
            type="button"
            onClick={mic.start}
            className="flex items-center gap-2 rounded-lg bg-primary px-5 py-2 text-sm font-medium text-primary-foreground hover:bg-primary-hover"
          >
            <Mic size={16} aria-hidden="true" /> Start recording
          </button>
        )}
        {recording && (
          <>
            <div className="flex h-20 w-[400px] max-w-full items-center justify-center overflow-hidden rounded-xl bg-neutral-900">
              <StripWave level={props.level} state="recording" width={400} height={80} />
            </div>
            <button
              type="button"
              onClick={mic.stop}
              className="flex items-center gap-2 rounded-lg bg-destructive px-5 py-2 text-sm font-medium text-destructive-foreground"
            >
              <span className="h-2 w-2 animate-pulse rounded-full bg-white" aria-hidden="true" /> Stop recording
            </button>
          </>
        )}
        {mic.state === "transcribing" && (
          <p role="status" className="flex items-center gap-2 text-sm text-foreground-secondary">
            <Loader2 size={16} className="animate-spin" aria-hidden="true" /> Transcribing…
          </p>
        )}
        {mic.state === "error" && mic.error !== null && (
          <p role="alert" className="w-full rounded-lg border border-destructive/40 bg-destructive/10 p-3 text-sm text-destructive">
            {mic.error}
          </p>
        )}
        {mic.state === "result" && (
          <MicResult
            mic={mic}
            onOpenSoundSettings={props.onOpenSoundSettings}
            soundSettingsError={props.soundSettingsError ?? null}
          />
        )}
      </div>
      <p className="text-center text-xs text-foreground-muted">You'll set your global keyboard shortcut next.</p>
    </div>
  );
}

interface SoundSettingsLink {
  onOpenSoundSettings: () => void;
  soundSettingsError: string | null;
}

function SoundSettingsError({ error }: { error: string | null }) {
  if (error === null) return null;
  return (
    <p role="status" className="text-center text-xs text-destructive">
      {error}
    </p>
  );
}

function MicResult({ mic, onOpenSoundSettings, soundSettingsError }: { mic: MicTest } & SoundSettingsLink) {
  const card = mic.diagnosis !== null ? diagnosisCard(mic.diagnosis, mic.result?.audio_seconds ?? 0) : null;
  return (
    <div className="flex w-full flex-col items-center gap-2">
      {card === null ? (
        <div className="w-full space-y-2 rounded-xl border border-success/40 bg-success/10 p-3 text-sm">
          <p className="text-xs font-medium uppercase tracking-wide text-foreground-muted">You said</p>
          <p className="text-foreground">{mic.text}</p>
          <p className="flex items-center gap-2 text-success">
            <Check size={16} aria-hidden="true" /> Looks great — your microphone is working.
          </p>
        </div>
      ) : (
        <div role="alert" className="w-full space-y-1 rounded-xl border border-warning/40 bg-warning/10 p-3 text-sm">
          <p className="font-medium text-foreground">{card.heading}</p>
          <p className="text-foreground-secondary">{card.text}</p>
        </div>
      )}
      <div className="flex gap-4 text-sm">
        <button type="button" onClick={mic.reset} className="text-accent underline underline-offset-2">
          Try again
        </button>
        {card !== null && (
          <button type="button" onClick={onOpenSoundSettings} className="text-accent underline underline-offset-2">
            Open Sound settings
          </button>
        )}
      </div>
      {card !== null && <SoundSettingsError error={soundSettingsError} />}
    </div>
  );
}

function NoMicrophone({ onRefresh, onOpenSoundSettings, soundSettingsError }: { onRefresh: () => void } & SoundSettingsLink) {
  return (
    <div className="flex flex-col gap-4">
      <StepHeader icon={<MicOff size={26} aria-hidden="true" />} tone="warning" title="No microphone detected" />
      <p className="text-center text-sm text-foreground-secondary">{NO_MICROPHONE_TEXT}</p>
      <div className="flex justify-center gap-3">
        <button
          type="button"
          onClick={onRefresh}
          className="flex items-center gap-2 rounded-lg border border-border px-4 py-1.5 text-sm text-foreground hover:bg-background-hover"
        >
          <RefreshCw size={14} aria-hidden="true" /> Refresh
        </button>
        <button type="button" onClick={onOpenSoundSettings} className="text-sm text-accent underline underline-offset-2">
          Open Sound Settings
        </button>
      </div>
      <SoundSettingsError error={soundSettingsError} />
      <p className="text-center text-xs text-foreground-muted">{NO_MICROPHONE_FOOTER}</p>
    </div>
  );
}
