// Settings › Speech & Models › GPU Acceleration: the GPU flag of the active
// engine. Its words follow where the engine runs, as the engine reports it
// (whisper.cpp's backend: "CPU" here), not the flag alone: a GPU asked for
// and not found is said to be so.

import { Cpu, Zap } from "lucide-react";
import type { AsrEngineKind, GpuInfo } from "../../lib/types";
import { whisperPlace } from "../../lib/whisperPlace";
import { CardText, SettingButton, SettingsCard } from "./SettingsCard";
import type { NativeSetting } from "./useNativeSetting";

export interface GpuCardProps {
  engine: AsrEngineKind;
  whisperGpu: NativeSetting<boolean>;
  parakeetGpu: NativeSetting<boolean>;
  /** the Whisper engine's report, null when unknown (not loaded, or dropped by a GPU change) */
  gpuStatus: GpuInfo | null;
}

/** What the card says, by engine, flag and where the engine really runs (its backend). */
export function gpuTexts(engine: AsrEngineKind, on: boolean, backend: string | null) {
  if (engine === "Parakeet") {
    return {
      label: on ? "GPU enabled" : "CPU only",
      text: on
        ? "Uses the GPU when a usable one is found. On the Parakeet int8 model, CPU is often just as fast for typical dictation lengths — try both. Falls back to CPU if no usable GPU is found."
        : "Parakeet runs on CPU. Recommended default — fast and predictable on modern CPUs with int8 SIMD.",
    };
  }
  switch (on ? whisperPlace(true, backend) : "off") {
    case "off":
      return { label: "CPU only", text: "All transcription runs on CPU. Enable GPU for faster processing." };
    case "cpu":
      return {
        label: "GPU on — running on CPU",
        text: "No usable GPU was found, so transcription runs on the CPU. Smaller models keep dictation quick.",
      };
    case "gpu":
      return {
        label: `GPU enabled (${backend})`,
        text: `Uses ${backend} for faster transcription. Falls back to CPU if no GPU is available.`,
      };
    default:
      return {
        label: "GPU enabled",
        text: "Uses the GPU for faster transcription when a usable one is found. Falls back to CPU if no GPU is available.",
      };
  }
}

export function GpuCard({ engine, whisperGpu, parakeetGpu, gpuStatus }: GpuCardProps) {
  const flag = engine === "Parakeet" ? parakeetGpu : whisperGpu;
  const { label, text } = gpuTexts(engine, flag.value, gpuStatus?.backend ?? null);
  return (
    <SettingsCard title={`GPU Acceleration (${engine})`}>
      <SettingButton
        icon={flag.value ? Zap : Cpu}
        label={label}
        hint={flag.value ? "Click for CPU only" : "Click to enable GPU"}
        pressed={flag.value}
        onClick={() => void flag.set(!flag.value)}
      />
      {engine === "Whisper" && gpuStatus !== null && gpuStatus.backend !== null && (
        <p className="font-mono text-xs text-foreground-secondary">
          Backend: {gpuStatus.backend}
          {gpuStatus.flash_attn ? " | Flash Attention: On" : ""}
        </p>
      )}
      <CardText>{text}</CardText>
    </SettingsCard>
  );
}
