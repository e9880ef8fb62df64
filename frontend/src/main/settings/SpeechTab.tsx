// Settings › Speech & Models: the engine, the speech language and the
// Whisper models (while Whisper is the engine), and GPU acceleration.

import { Globe } from "lucide-react";
import type { AsrEngineKind, GpuInfo, ModelInfo } from "../../lib/types";
import { GpuCard } from "./GpuCard";
import { LanguagePicker } from "./LanguagePicker";
import { CardText, SettingsCard } from "./SettingsCard";
import { languageText } from "./settingsText";
import type { NativeSetting } from "./useNativeSetting";

export interface SpeechTabProps {
  models: ModelInfo[];
  onModelsChanged: () => Promise<void>;
  asrEngine: AsrEngineKind;
  onAsrEngineChange: (engine: AsrEngineKind) => void;
  language: string;
  onLanguageChange: (code: string) => Promise<void>;
  whisperGpu: NativeSetting<boolean>;
  parakeetGpu: NativeSetting<boolean>;
  gpuStatus: GpuInfo | null;
}

export function SpeechTab(props: SpeechTabProps) {
  const whisper = props.asrEngine !== "Parakeet";
  return (
    <div className="space-y-4">
      {whisper && (
        <SettingsCard
          label="Speech Language"
          title={
            <>
              <Globe aria-hidden="true" className="h-3.5 w-3.5" /> Speech Language
            </>
          }
        >
          <LanguagePicker language={props.language} onLanguageChange={(code) => void props.onLanguageChange(code)} />
          <CardText>{languageText(props.language)}</CardText>
        </SettingsCard>
      )}
      <GpuCard
        engine={props.asrEngine}
        whisperGpu={props.whisperGpu}
        parakeetGpu={props.parakeetGpu}
        gpuStatus={props.gpuStatus}
      />
    </div>
  );
}
