// The first-run flow shown after the account link until it reports
// completion: language, speech model (downloaded and loaded in the
// background), microphone test, hotkey and recording mode, automatic paste,
// one real dictation, and a summary. Each step is reported to the step
// telemetry; nothing of the flow is kept but what the commands store.

import { ChevronLeft, ChevronRight } from "lucide-react";
import { motion, useSpring } from "motion/react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import * as api from "../../lib/api";
import { errorText } from "../../lib/errors";
import { CAPTURE_RULES, useHotkeyCapture } from "../../lib/hotkeyCapture";
import { useModelsStore } from "../../lib/stores/modelsStore";
import { useSettingsStore } from "../../lib/stores/settingsStore";
import type { RecordingMode, WhisperModelType } from "../../lib/types";
import {
  ENGLISH_OPTION,
  STEP_NAMES,
  dotSteps,
  isEnglishLocale,
  languageSetting,
  languageTelemetry,
  localeDetails,
  meterLevel,
  modelForLanguage,
  nextButton,
  nextStep,
  previousStep,
  storedLanguageOption,
  type LanguageOption,
  type StepNumber,
} from "./onboardingModel";
import { failureDialog } from "./onboardingTexts";
import { HotkeyStep, type HotkeyCapture } from "./steps/HotkeyStep";
import { HowItWorksStep } from "./steps/HowItWorksStep";
import { LanguageStep } from "./steps/LanguageStep";
import { MicTestStep } from "./steps/MicTestStep";
import { ModelStep } from "./steps/ModelStep";
import { SummaryStep } from "./steps/SummaryStep";
import { TryItStep } from "./steps/TryItStep";
import { WelcomeStep } from "./steps/WelcomeStep";
import { FailureDialog } from "./FailureDialog";
import { useSoundSettings } from "../diagnostics/useSoundSettings";
import { useMicTest } from "./useMicTest";
import { useModelPreparation } from "./useModelPreparation";
import { useTryIt } from "./useTryIt";

export interface OnboardingProps {
  /** called once by the last step: the frame stores the flag and re-reads the models */
  onComplete: () => void;
}

/** Telemetry never fails the flow. */
function log(step: string, details?: string): void {
  api.logOnboardingStep(step, details ?? null).catch(() => {});
}

function navigatorLanguage(): string | null {
  return typeof navigator === "undefined" ? null : (navigator.language ?? null);
}

/** How long the microphone line points at itself after a failed test. */
const DEVICE_PULSE_MS = 2000;

export function Onboarding({ onComplete }: OnboardingProps) {
  const hotkey = useSettingsStore((s) => s.hotkey);
  const onHotkeyChanged = useSettingsStore((s) => s.hotkeySaved);
  const models = useModelsStore((s) => s.models);
  const onModelsChanged = useModelsStore((s) => s.reload);
  const locale = useMemo(navigatorLanguage, []);
  const english = useMemo(() => isEnglishLocale(locale), [locale]);

  const [step, setStep] = useState<StepNumber>(1);
  const [direction, setDirection] = useState<1 | -1>(1);
  const [option, setOption] = useState<LanguageOption | null>(english ? ENGLISH_OPTION : null);
  const [chosenModel, setChosenModel] = useState<WhisperModelType | null>(english ? "BaseEn" : null);
  // A choice made on the language step wins over the stored one read at mount.
  const languageChosenHere = useRef(false);
  const prep = useModelPreparation({ step, chosenModel, models, onModelsChanged });

  const devices = useSettingsStore((s) => s.devices);
  const selectedDevice = useSettingsStore((s) => s.selectedDevice);
  const [deviceError, setDeviceError] = useState<string | null>(null);
  const [pulseDevice, setPulseDevice] = useState(false);
  const pulseTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const onFailedResult = useCallback(() => {
    setPulseDevice(true);
    clearTimeout(pulseTimer.current);
    pulseTimer.current = setTimeout(() => setPulseDevice(false), DEVICE_PULSE_MS);
  }, []);
  useEffect(() => () => clearTimeout(pulseTimer.current), []);
  const mic = useMicTest(log, onFailedResult);
  const soundSettings = useSoundSettings("[Onboarding]");
  const [dialogOpen, setDialogOpen] = useState(false);

  const mode = useSettingsStore((s) => s.recordingMode);
  const autoPaste = useSettingsStore((s) => s.autoPaste);

  const tryIt = useTryIt(step === 7, () => log("onboarding_try_it_confirmed", "dictated"));

  // The meter follows the level while the test records, and rests at 0 otherwise.
  const level = useSpring(0, { stiffness: 140, damping: 14, mass: 0.6 });
  useEffect(() => {
    if (mic.state !== "recording") {
      level.set(0);
      return;
    }
    const subscription = api.onAudioLevel((value) => level.set(meterLevel(value)));
    return () => {
      void subscription.then((unlisten) => unlisten()).catch(() => {});
      level.set(0);
    };
  }, [mic.state, level]);

  const loadDevices = useCallback(() => {
    void useSettingsStore.getState().refreshDevices("[Onboarding] Failed to load audio devices:");
  }, []);

  // Once per mount.
  useEffect(() => {
    log("onboarding_started");
    const settings = useSettingsStore.getState();
    void settings.refreshRecordingMode("[Onboarding] Failed to load recording mode:");
    loadDevices();
    // The language step's choice is stored natively: after a restart the step shows it again.
    if (!english) {
      void settings.refreshLanguage("[Onboarding] Failed to load language:").then((code) => {
        const stored = code === null ? null : storedLanguageOption(code);
        if (stored === null || languageChosenHere.current) return;
        setOption(stored);
        setChosenModel(modelForLanguage(stored));
      });
    }
    void settings.refreshSelectedDevice("[Onboarding] Failed to load selected audio device:");
  }, [loadDevices, english]);

  // Leaving the microphone step stops a running test.
  const { abandon } = mic;
  useEffect(() => {
    if (step !== 4) abandon();
  }, [step, abandon]);

  const chooseLanguage = useCallback(
    (next: LanguageOption) => {
      languageChosenHere.current = true;
      setOption(next);
      setChosenModel(modelForLanguage(next));
      prep.reset();
      void useSettingsStore.getState().change("language", languageSetting(next), "[Onboarding] Failed to set language:");
      log("onboarding_language_selected", languageTelemetry(next));
    },
    [prep],
  );

  const chooseDevice = useCallback((name: string | null) => {
    setDeviceError(null);
    log("onboarding_audio_device_changed", name ?? "default");
    void useSettingsStore
      .getState()
      .chooseDevice(name, "[Onboarding] Failed to set audio device:")
      .then((refusal) => {
        if (refusal !== null) setDeviceError(`Couldn't save the microphone: ${errorText(refusal)}`);
      });
  }, []);

  // The hotkey capture, with the Settings card's rule.
  const [capturing, setCapturing] = useState(false);
  const [captured, setCaptured] = useState("");
  const [captureError, setCaptureError] = useState("");
  // Only the hotkey step captures: elsewhere the keys are the page's again.
  useHotkeyCapture(capturing && step === 5, CAPTURE_RULES.onboarding, (outcome) => {
    if (outcome.kind === "error") setCaptureError(outcome.message);
    else if (outcome.kind === "captured") {
      setCaptured(outcome.hotkey);
      setCaptureError("");
    }
  });
  const endCapture = useCallback(() => {
    setCapturing(false);
    setCaptured("");
    setCaptureError("");
  }, []);
  // Leaving the hotkey step (Back, or Next past it) ends a capture unsaved.
  useEffect(() => {
    if (step !== 5) endCapture();
  }, [step, endCapture]);
  const saveCapture = useCallback(async () => {
    try {
      await api.setHotkey(captured);
    } catch (error) {
      setCaptureError(errorText(error));
      return false;
    }
    onHotkeyChanged(captured);
    endCapture();
    log("onboarding_hotkey_changed", captured);
    return true;
  }, [captured, onHotkeyChanged, endCapture]);
  const capture: HotkeyCapture = {
    capturing,
    captured,
    error: captureError,
    begin: () => setCapturing(true),
    cancel: endCapture,
    save: saveCapture,
  };

  const changeMode = useCallback((next: RecordingMode) => {
    void useSettingsStore.getState().changeRecordingMode(next, "[Onboarding] Failed to set recording mode:");
  }, []);

  const toggleAutoPaste = useSettingsStore((s) => s.toggleAutoPaste);

  const goTo = useCallback((target: StepNumber, towards: 1 | -1) => {
    setDirection(towards);
    setStep(target);
  }, []);

  const goNext = useCallback(() => {
    const target = nextStep(step, english);
    if (target === step) return;
    log(`onboarding_step_${STEP_NAMES[target]}`, target === 2 ? localeDetails(locale) : undefined);
    goTo(target, 1);
  }, [step, english, locale, goTo]);

  const next = nextButton({
    step,
    hasLanguage: option !== null,
    modelActive: prep.modelActive,
    hasInputDevice: devices.length > 0,
    micState: mic.state,
    micFailures: mic.failures,
    micResult: mic.result,
    tryItSucceeded: tryIt.status === "success",
  });

  const clickNext = async () => {
    if (next.action === "skip-no-mic") log("onboarding_mic_test_skipped", "no_microphone");
    if (next.action === "open-failure-dialog") {
      setDialogOpen(true);
      return;
    }
    if (step === 5 && capturing) {
      if (captured === "") endCapture();
      else if (!(await saveCapture())) return;
    }
    goNext();
  };

  const micBusy = mic.state === "recording" || mic.state === "transcribing";
  const recordingColour = step === 4 && mic.state === "recording";
  const model = models.find((m) => m.model_type === chosenModel);

  const content = (() => {
    switch (step) {
      case 1:
        return <WelcomeStep />;
      case 2:
        return <LanguageStep chosen={option} onChoose={chooseLanguage} />;
      case 3:
        return (
          <ModelStep
            languageLabel={option?.label ?? null}
            sizeLabel={model?.size_label ?? null}
            englishOnly={model?.english_only ?? chosenModel === "BaseEn"}
            fileName={model?.file_name ?? null}
            prep={prep}
          />
        );
      case 4:
        return (
          <MicTestStep
            option={option}
            devices={devices}
            selectedDevice={selectedDevice}
            onChooseDevice={chooseDevice}
            deviceError={deviceError}
            onRefresh={loadDevices}
            onOpenSoundSettings={soundSettings.open}
            soundSettingsError={soundSettings.error}
            mic={mic}
            level={level}
            pulseDevice={pulseDevice}
          />
        );
      case 5:
        return <HotkeyStep hotkey={hotkey} capture={capture} mode={mode} onMode={changeMode} />;
      case 6:
        return <HowItWorksStep autoPaste={autoPaste} onToggleAutoPaste={toggleAutoPaste} />;
      case 7:
        return (
          <TryItStep
            hotkey={hotkey}
            mode={mode}
            tryIt={tryIt}
            onSkip={() => {
              log("onboarding_try_it_skipped", tryIt.failure?.kind ?? "idle");
              goTo(8, 1);
            }}
          />
        );
      case 8:
        return (
          <SummaryStep
            modelName={model?.display_name ?? chosenModel ?? "None selected"}
            hotkey={hotkey}
            mode={mode}
            autoPaste={autoPaste}
            prep={prep}
          />
        );
    }
  })();

  const dialog = failureDialog(mic.diagnosis);

  return (
    <div className="flex h-full items-center justify-center overflow-y-auto p-6">
      <div
        // Behind the failure question nothing can be reached.
        inert={dialogOpen}
        className={`flex w-full max-w-xl flex-col gap-6 rounded-2xl border bg-card p-8 shadow-xl transition-colors ${
          recordingColour ? "border-accent-recording" : "border-border"
        }`}
      >
        <motion.div
          key={step}
          initial={{ x: direction * 40, opacity: 0 }}
          animate={{ x: 0, opacity: 1 }}
          transition={{ duration: 0.2 }}
        >
          {content}
        </motion.div>

        <div className="flex flex-col gap-4">
          <div className="flex justify-center gap-1.5" aria-hidden="true">
            {dotSteps(english).map((s) => (
              <span
                key={s}
                data-step={s}
                aria-current={s === step ? "step" : undefined}
                className={`h-1.5 rounded-full transition-all ${
                  s === step
                    ? `w-5 ${recordingColour ? "bg-accent-recording" : "bg-primary"}`
                    : s < step
                      ? "w-1.5 bg-primary/50"
                      : "w-1.5 bg-foreground-faint/30"
                }`}
              />
            ))}
          </div>
          <div className="flex items-center justify-between">
            {step > 1 ? (
              <button
                type="button"
                disabled={step === 4 && micBusy}
                onClick={() => goTo(previousStep(step, english), -1)}
                className="flex items-center gap-1 rounded-lg px-3 py-2 text-sm text-foreground-secondary hover:bg-background-hover disabled:opacity-40"
              >
                <ChevronLeft size={16} aria-hidden="true" /> Back
              </button>
            ) : (
              <span />
            )}
            {step === 8 ? (
              <button
                type="button"
                disabled={!prep.modelActive}
                onClick={() => {
                  log("onboarding_completed", "finished");
                  onComplete();
                }}
                className="rounded-lg bg-primary px-5 py-2 text-sm font-medium text-primary-foreground hover:bg-primary-hover disabled:opacity-50"
              >
                Start Using Tindlewick
              </button>
            ) : (
              <button
                type="button"
                disabled={!next.enabled}
                onClick={() => void clickNext()}
                className={`flex items-center gap-1 rounded-lg px-5 py-2 text-sm font-medium disabled:opacity-50 ${
                  next.outline
                    ? "border border-border text-foreground hover:bg-background-hover"
                    : "bg-primary text-primary-foreground hover:bg-primary-hover"
                }`}
              >
                {next.label}
                {next.chevron && <ChevronRight size={16} aria-hidden="true" />}
              </button>
            )}
          </div>
        </div>
      </div>
      {dialogOpen && (
        <FailureDialog
          {...dialog}
          onContinue={() => {
            log("onboarding_mic_test_skipped", `after_failure_${mic.diagnosis ?? "unknown"}`);
            setDialogOpen(false);
            goNext();
          }}
          onClose={() => setDialogOpen(false)}
        />
      )}
    </div>
  );
}
