// Settings › Speech & Models: the engine, the speech language and the
// Whisper models (while Whisper is the engine), and GPU acceleration. Each
// time the tab is shown the models are read again: a model file may have been
// put into the models folder since.

import { Globe } from "lucide-react";
import { useEffect } from "react";
import { useModelsStore } from "../../lib/stores/modelsStore";
import { findLanguage } from "../../lib/tables/languages";
import type { AsrEngineKind, GpuInfo, ModelInfo } from "../../lib/types";
import { whisperPlace } from "../../lib/whisperPlace";
import { EngineSelector } from "../models/EngineSelector";
import { ModelManager } from "../models/ModelManager";
import { MultilingualDownloadBanner } from "../models/MultilingualDownloadBanner";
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
  useEffect(() => void useModelsStore.getState().refreshShown(), []);
  const whisper = props.asrEngine !== "Parakeet";
  const active = props.models.find((m) => m.active);
  return (
    <div className="space-y-4">
      <div className="surface rounded-xl p-4">
        <EngineSelector
          engine={props.asrEngine}
          onEngineChange={props.onAsrEngineChange}
          onWhisperModelsChanged={props.onModelsChanged}
        />
      </div>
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
      {whisper && props.language !== "en" && active?.english_only && (
        <MultilingualDownloadBanner
          activeModel={active}
          models={props.models}
          onModelsChanged={props.onModelsChanged}
          isAuto={props.language === "auto"}
          languageLabel={findLanguage(props.language)?.label ?? props.language}
        />
      )}
      {whisper && (
        <div className="surface rounded-xl p-4">
          <ModelManager
            models={props.models}
            onModelsChanged={props.onModelsChanged}
            embedded
            place={whisperPlace(props.whisperGpu.value, props.gpuStatus?.backend)}
            language={props.language}
          />
        </div>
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
