// The "record" view: the orb that starts and stops a dictation, the captions
// that say what is happening and which hotkey to press, the style chip, and
// the last result. "done" and "error" look like "idle" here, so the orb can
// start a new dictation from them. A speech engine that failed to load is
// shown like a missing model: the orb is off, and the captions say why and
// lead to Speech & Models, since a dictation started now would be lost.

import { ChevronDown, ChevronRight, Settings as Gear, Sparkles } from "lucide-react";
import { useEffect, useState } from "react";
import { useDictationStore, type DictationStatus } from "../../lib/stores/dictationStore";
import { canDictate, hasDownloadedModel, useModelsStore } from "../../lib/stores/modelsStore";
import { useProviderStore } from "../../lib/stores/providerStore";
import { useSettingsStore } from "../../lib/stores/settingsStore";
import { findMode } from "../../lib/tables/processingModes";
import { KeyCaps } from "../KeyCaps";
import type { SettingsTabId } from "../viewIds";
import { LastResultPanel } from "./record/LastResultPanel";
import { RecordOrb } from "./record/RecordOrb";
import { orbStateOf } from "./record/recordOrbModel";
import { StylePicker } from "./record/StylePicker";

export interface RecordViewProps {
  /** opens the Settings view on a tab ("speech" to download a model, "ai" for modes and providers) */
  onOpenSettings: (tab: SettingsTabId) => void;
}

const BACKGROUND_LAYERS = [
  { state: "idle", accent: "--accent-idle" },
  { state: "recording", accent: "--accent-recording" },
  { state: "transcribing", accent: "--accent-transcribing" },
  { state: "processing", accent: "--accent-processing" },
] as const;

/** The header word; `ready` is whether a dictation can be offered (a model on disk, the engine not failed). */
export function headerWord(status: DictationStatus, ready: boolean): string {
  if (!ready) return "Set up";
  switch (status) {
    case "recording":
      return "Listening";
    case "transcribing":
      return "Transcribing";
    case "processing":
      return "Polishing";
    default:
      return "Ready when you are";
  }
}

interface CaptionsProps extends RecordViewProps {
  status: DictationStatus;
  /** whether any Whisper model of the catalogue is downloaded */
  hasModel: boolean;
  /** why the speech engine's last load failed, or null */
  engineFailure: string | null;
  /** the main hotkey as stored, e.g. "Ctrl+Shift+Space" */
  hotkey: string;
}

const SETTINGS_BUTTON =
  "flex items-center gap-2 rounded-lg bg-primary px-4 py-2 text-sm font-medium text-primary-foreground hover:bg-primary-hover";

function Captions({ status, hasModel, engineFailure, hotkey, onOpenSettings }: CaptionsProps) {
  if (!hasModel) {
    return (
      <div className="flex flex-col items-center gap-3">
        <p className="text-sm text-foreground-secondary">Download a model to get started</p>
        <button
          type="button"
          onClick={() => onOpenSettings("speech")}
          className={SETTINGS_BUTTON}
        >
          <Gear size={15} aria-hidden="true" />
          Go to Settings to download a model
        </button>
      </div>
    );
  }
  if (engineFailure !== null) {
    return (
      <div className="flex flex-col items-center gap-3">
        <div role="alert" className="flex flex-col items-center gap-1">
          <p className="text-sm font-medium text-foreground">The speech model could not be loaded</p>
          <p className="text-xs text-destructive">{engineFailure}</p>
        </div>
        <button type="button" onClick={() => onOpenSettings("speech")} className={SETTINGS_BUTTON}>
          <Gear size={15} aria-hidden="true" />
          Open Speech & Models
        </button>
      </div>
    );
  }
  if (status === "processing") return <p className="text-sm text-foreground-secondary">Polishing with AI…</p>;
  if (status === "transcribing") return <p className="text-sm text-foreground-secondary">Transcribing…</p>;
  if (status === "recording") {
    return (
      <p className="text-sm text-foreground-secondary">
        Listening — press <KeyCaps hotkey={hotkey} /> to stop
      </p>
    );
  }
  return (
    <div className="flex flex-col items-center gap-1.5">
      <p className="text-sm text-foreground-secondary">
        Press <KeyCaps hotkey={hotkey} /> and start talking
      </p>
      <p className="text-xs text-foreground-muted">Your words appear wherever your cursor is — in any app.</p>
    </div>
  );
}

const STEPS = ["Press the key", "Speak", "Text appears"];

export function RecordView({ onOpenSettings }: RecordViewProps) {
  const currentModel = useModelsStore((s) => s.currentModel);
  const hasModel = useModelsStore(hasDownloadedModel);
  const engineFailure = useModelsStore((s) => s.engineFailure);
  const ready = useModelsStore(canDictate);
  const hotkey = useSettingsStore((s) => s.hotkey);
  const status = useDictationStore((s) => s.status);
  const lastResult = useDictationStore((s) => s.lastResult);
  const processingMode = useProviderStore((s) => s.processingMode);
  const customModes = useProviderStore((s) => s.customModes);
  const [pickerOpen, setPickerOpen] = useState(false);
  // A model file may have been put into the models folder since the list was read.
  useEffect(() => void useModelsStore.getState().refreshShown(), []);

  const orbState = orbStateOf(status);
  const settled = orbState === "idle";
  const mode = findMode(processingMode, customModes);

  return (
    <div className="relative flex h-full flex-col">
      <div className="relative flex-1 overflow-y-auto">
        {BACKGROUND_LAYERS.map((layer) => (
          <div
            key={layer.state}
            aria-hidden="true"
            className="pointer-events-none absolute inset-0 transition-opacity duration-700"
            style={{
              opacity: layer.state === orbState ? 1 : 0,
              background: `radial-gradient(55% 45% at 50% 40%, hsl(var(${layer.accent}) / 0.12), transparent 70%)`,
            }}
          />
        ))}
        <div className="relative mx-auto flex w-full max-w-md flex-col items-center px-6 pt-6 pb-4">
          <p className="text-[11px] font-semibold tracking-[0.18em] text-foreground-muted uppercase">
            {headerWord(status, ready)}
          </p>
          <RecordOrb status={status} hasModel={ready} />
          <div className="flex min-h-20 flex-col items-center text-center">
            <Captions
              status={status}
              hasModel={hasModel}
              engineFailure={engineFailure}
              hotkey={hotkey}
              onOpenSettings={onOpenSettings}
            />
          </div>
          {ready && (
            <>
              <div className="mt-2 flex items-center gap-2">
                <span className="text-xs text-foreground-muted">Style</span>
                <button
                  type="button"
                  aria-label={`Style: ${mode.name}`}
                  onClick={() => setPickerOpen(true)}
                  className="surface surface-hover flex items-center gap-1.5 rounded-full px-3 py-1 text-xs"
                >
                  <Sparkles
                    size={13}
                    aria-hidden="true"
                    className={processingMode !== "none" ? "text-primary" : "text-foreground-muted"}
                  />
                  {mode.name}
                  <ChevronDown size={13} aria-hidden="true" className="text-foreground-muted" />
                </button>
              </div>
              <ol
                className="mt-6 flex items-center gap-2 text-xs text-foreground-muted transition-opacity duration-300"
                style={{ opacity: settled ? 1 : 0 }}
                aria-hidden={!settled}
              >
                {STEPS.map((step, i) => (
                  <li key={step} className="flex items-center gap-2">
                    {i > 0 && <ChevronRight size={12} aria-hidden="true" />}
                    <span className="flex h-5 w-5 items-center justify-center rounded-full bg-secondary text-[10px] font-semibold text-foreground-secondary">
                      {i + 1}
                    </span>
                    {step}
                  </li>
                ))}
              </ol>
            </>
          )}
        </div>
      </div>
      {lastResult && (
        <div className="shrink-0 px-6 pt-2 pb-4">
          <LastResultPanel result={lastResult} currentModel={currentModel} />
        </div>
      )}
      {pickerOpen && ready && (
        <StylePicker
          onClose={() => setPickerOpen(false)}
          onManage={() => {
            setPickerOpen(false);
            onOpenSettings("ai");
          }}
        />
      )}
    </div>
  );
}
