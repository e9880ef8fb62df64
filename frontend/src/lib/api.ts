// The main window's command layer: one wrapper per program command (named as
// the command in camelCase, arguments under the command's camelCase keys) and
// one subscription per event (`on` + the event name in PascalCase).
//
// A wrapper returns the bridge's promise unchanged: it resolves with the
// command's JSON result and rejects with the command's error text. Nothing
// here catches, retries or converts. A subscription resolves to its unlisten
// function and hands the callback the payload as data.
//
// The commands the pill shares with this window, the update commands and
// the plug-in commands have their wrappers in the shared command layer
// (src/shared/commands.ts); the ones this window calls are taken from there.

import { invoke, listen, type UnlistenFn } from "../shared/bridge";
import * as shared from "../shared/commands";
import type {
  AsrEngineKind,
  AudioCaptureFailed,
  AudioDevice,
  BackendMode,
  BetaFeedbackResponse,
  ClaimResult,
  CloudProcessResponse,
  CustomMode,
  DeepLinkClaimSuccess,
  DictationCaptureStalled,
  DictationEmptyResult,
  DictionaryReplacement,
  DownloadFailure,
  DownloadProgress,
  EnginePreloadComplete,
  GpuInfo,
  HotkeyRegistrationFailed,
  InstallInfo,
  MicTestResult,
  ModelInfo,
  ParakeetModelInfo,
  ParakeetModelKind,
  PasteElevationBlocked,
  PasteOverride,
  PillIdleStyle,
  PipelineTiming,
  ProcessResponse,
  RecordingMode,
  TranscriptionResult,
  WhisperModelType,
} from "./types";

// --- Commands ----------------------------------------------------------------

export const addCustomMode = (name: string, systemPrompt: string) =>
  invoke<CustomMode>("add_custom_mode", { name, systemPrompt });
/** Both keys are always sent, absent values as null. */
export const claimUserToken = (token?: string | null, setupCode?: string | null) =>
  invoke<ClaimResult>("claim_user_token", { token: token ?? null, setupCode: setupCode ?? null });
export const deleteCustomMode = (id: string) => invoke<null>("delete_custom_mode", { id });
export const deleteModel = (modelType: WhisperModelType) => invoke<null>("delete_model", { modelType });
export const deleteParakeetModel = (modelKind: ParakeetModelKind) =>
  invoke<null>("delete_parakeet_model", { modelKind });
export const deleteProviderApiKey = (provider: string) => invoke<null>("delete_provider_api_key", { provider });
export const disconnectAccount = () => invoke<null>("disconnect_account");
export const downloadModel = (modelType: WhisperModelType) => invoke<null>("download_model", { modelType });
export const downloadParakeetModel = (modelKind: ParakeetModelKind) =>
  invoke<null>("download_parakeet_model", { modelKind });
export const getActiveProvider = () => invoke<string>("get_active_provider");
export const getAsrEngine = () => invoke<AsrEngineKind>("get_asr_engine");
export const getAudioDevices = () => invoke<AudioDevice[]>("get_audio_devices");
export const getAutoPaste = () => invoke<boolean>("get_auto_paste");
export const getAvailableModels = () => invoke<ModelInfo[]>("get_available_models");
export const getAvailableParakeetModels = () => invoke<ParakeetModelInfo[]>("get_available_parakeet_models");
export const getCurrentModel = () => invoke<string | null>("get_current_model");
/** Where the dictation is now: "idle", "recording", "transcribing", "processing" or "pasting". */
export const getDictationStatus = () => invoke<string>("get_dictation_status");
export const getCustomModes = () => invoke<CustomMode[]>("get_custom_modes");
export const getDictionaryReplacements = () => invoke<DictionaryReplacement[]>("get_dictionary_replacements");
export const getDictionaryVocabulary = () => invoke<string[]>("get_dictionary_vocabulary");
export const getGpuCrashRecovery = () => invoke<boolean>("get_gpu_crash_recovery");
export const getGpuStatus = () => invoke<GpuInfo>("get_gpu_status");
export const getGpuVendor = () => invoke<null>("get_gpu_vendor");
export const getHidePillWhenIdle = shared.getHidePillWhenIdle;
export const getHotkey = () => invoke<string>("get_hotkey");
export const getHotkeyFailure = () => invoke<string | null>("get_hotkey_failure");
export const getInstallInfo = () => invoke<InstallInfo>("get_install_info");
export const getLanguage = () => invoke<string>("get_language");
/** The models folder, where a model file can also be placed by hand. */
export const getModelsDir = () => invoke<string>("get_models_dir");
export const getLiveTyping = () => invoke<boolean>("get_live_typing");
export const getModeHotkeys = () => invoke<Record<string, string>>("get_mode_hotkeys");
export const getModes = () => invoke<BackendMode[]>("get_modes");
export const getParakeetUseGpu = () => invoke<boolean>("get_parakeet_use_gpu");
export const getPasteOverrides = () => invoke<PasteOverride[]>("get_paste_overrides");
export const getPillIdleStyle = () => shared.getPillIdleStyle() as Promise<PillIdleStyle>;
export const getProcessingMode = () => invoke<string>("get_processing_mode");
export const getProviderHasKey = (provider: string) => invoke<boolean>("get_provider_has_key", { provider });
export const getRecentLanguages = () => invoke<string[]>("get_recent_languages");
export const getRecordingMode = () => invoke<RecordingMode>("get_recording_mode");
export const getSelectedAudioDevice = () => invoke<string | null>("get_selected_audio_device");
/** `nonce` is always sent, null when absent. */
export const getSigninUrl = (nonce?: string | null) => invoke<string>("get_signin_url", { nonce: nonce ?? null });
export const getSoundCues = shared.getSoundCues;
export const getStoreAutostart = () => invoke<boolean>("get_store_autostart");
export const getUseGpu = () => invoke<boolean>("get_use_gpu");
/** The "linked" marker when an account is linked, else null (never the credential). */
export const getUserTokenStatus = () => invoke<string | null>("get_user_token_status");
export const getVoiceCommands = () => invoke<boolean>("get_voice_commands");
export const getVoiceEnabled = () => invoke<boolean>("get_voice_enabled");
/** `details` is always sent, null when absent. */
export const logOnboardingStep = (step: string, details?: string | null) =>
  invoke<null>("log_onboarding_step", { step, details: details ?? null });
export const openAudioSettings = () => invoke<null>("open_audio_settings");
/** `nonce` is always sent, null when absent. */
export const openSigninBrowser = (nonce?: string | null) =>
  invoke<string>("open_signin_browser", { nonce: nonce ?? null });
export const pollClaimByNonce = (nonce: string) => invoke<ClaimResult | null>("poll_claim_by_nonce", { nonce });
export const probeHotkey = (hotkey: string) => invoke<boolean>("probe_hotkey", { hotkey });
export const registerHotkeys = () => invoke<null>("register_hotkeys");
/** The "linked" marker when the keychain held a token, else null. */
export const restoreUserTokenFromKeyring = () => invoke<string | null>("restore_user_token_from_keyring");
export const runPipeline = () => invoke<null>("run_pipeline");
export const runTestTranscription = () => invoke<MicTestResult>("run_test_transcription");
export const sendForProcessing = (rawText: string, mode: string, llmProvider: string, llmModel: string) =>
  invoke<CloudProcessResponse>("send_for_processing", { rawText, mode, llmProvider, llmModel });
export const setActiveProvider = (provider: string) => invoke<null>("set_active_provider", { provider });
export const setAsrEngine = (kind: AsrEngineKind) => invoke<null>("set_asr_engine", { kind });
export const setAutoPaste = (enabled: boolean) => invoke<null>("set_auto_paste", { enabled });
export const setDictionaryReplacements = (replacements: DictionaryReplacement[]) =>
  invoke<null>("set_dictionary_replacements", { replacements });
export const setDictionaryVocabulary = (vocabulary: string[]) =>
  invoke<null>("set_dictionary_vocabulary", { vocabulary });
export const setHidePillWhenIdle = (enabled: boolean) => invoke<null>("set_hide_pill_when_idle", { enabled });
export const setHotkey = (hotkey: string) => invoke<null>("set_hotkey", { hotkey });
export const setLanguage = (language: string) => invoke<null>("set_language", { language });
export const setLiveTyping = (enabled: boolean) => invoke<null>("set_live_typing", { enabled });
/** A null or empty hotkey clears the mode's binding. */
export const setModeHotkey = (modeId: string, hotkey: string | null) =>
  invoke<null>("set_mode_hotkey", { modeId, hotkey });
export const setParakeetUseGpu = (enabled: boolean) => invoke<null>("set_parakeet_use_gpu", { enabled });
export const setPasteOverrides = (overrides: PasteOverride[]) => invoke<null>("set_paste_overrides", { overrides });
export const setPillIdleStyle = (style: PillIdleStyle) => invoke<null>("set_pill_idle_style", { style });
export const setProcessingMode = (mode: string) => invoke<null>("set_processing_mode", { mode });
export const setProviderApiKey = (provider: string, apiKey: string) =>
  invoke<null>("set_provider_api_key", { provider, apiKey });
export const setRecordingMode = (mode: RecordingMode) => invoke<null>("set_recording_mode", { mode });
/** null selects the system default device. */
export const setSelectedAudioDevice = (deviceName: string | null) =>
  invoke<null>("set_selected_audio_device", { deviceName });
export const setSoundCues = (enabled: boolean) => invoke<null>("set_sound_cues", { enabled });
export const setStoreAutostart = (enabled: boolean) => invoke<boolean>("set_store_autostart", { enabled });
export const setUseGpu = (enabled: boolean) => invoke<null>("set_use_gpu", { enabled });
export const setVoiceCommands = (enabled: boolean) => invoke<null>("set_voice_commands", { enabled });
export const setVoiceEnabled = (enabled: boolean) => invoke<null>("set_voice_enabled", { enabled });
export const setWhisperModel = (modelType: WhisperModelType) => invoke<null>("set_whisper_model", { modelType });
export const signOut = () => invoke<null>("sign_out");
export const startDictation = () => invoke<null>("start_dictation");
export const startRecording = () => invoke<null>("start_recording");
/** Returns every captured sample: not for pages (kept for completeness of the layer). */
export const stopRecording = () => invoke<number[]>("stop_recording");
export const submitBetaFeedback = (email: string, name: string, category: string, subject: string, description: string) =>
  invoke<BetaFeedbackResponse>("submit_beta_feedback", { email, name, category, subject, description });
export const switchAccount = () => invoke<null>("switch_account");
export const triggerEnginePreload = () => invoke<null>("trigger_engine_preload");
export const triggerParakeetPreload = () => invoke<null>("trigger_parakeet_preload");
export const unregisterHotkeys = () => invoke<null>("unregister_hotkeys");
export const updateCustomMode = (id: string, name: string, systemPrompt: string) =>
  invoke<null>("update_custom_mode", { id, name, systemPrompt });

// The plug-in commands this window calls (no command-table rows).
export const { appVersion, exitProcess, isAutostartEnabled, setAutostartEnabled } = shared;

// --- Subscriptions -------------------------------------------------------------

function subscription<T>(event: string) {
  return (callback: (payload: T) => void): Promise<UnlistenFn> => listen<T>(event, (e) => callback(e.payload));
}

/** For the events without payload: the callback gets no argument. */
function bareSubscription(event: string) {
  return (callback: () => void): Promise<UnlistenFn> => listen<unknown>(event, () => callback());
}

export const onAudioCaptureFailed = subscription<AudioCaptureFailed>("audio-capture-failed");
export const onAudioDeviceFallback = subscription<string>("audio-device-fallback");
export const onAudioLevel = subscription<number>("audio-level");
export const onDeepLinkClaimError = subscription<string>("deep-link-claim-error");
export const onDeepLinkClaimSuccess = subscription<DeepLinkClaimSuccess>("deep-link-claim-success");
export const onDictationCaptureStalled = subscription<DictationCaptureStalled>("dictation-capture-stalled");
export const onDictationEmptyResult = subscription<DictationEmptyResult>("dictation-empty-result");
export const onDictationSilentCapture = bareSubscription("dictation-silent-capture");
export const onDictationTooLong = bareSubscription("dictation-too-long");
export const onEnginePreloadComplete = subscription<EnginePreloadComplete>("engine-preload-complete");
export const onEnginePreloadStarted = bareSubscription("engine-preload-started");
export const onGpuReenabledAfterCrash = bareSubscription("gpu-reenabled-after-crash");
/** A bare string payload arrives as {hotkey: "", error: the string}; an object as it is. */
export const onHotkeyRegistrationFailed = (
  callback: (payload: HotkeyRegistrationFailed) => void,
): Promise<UnlistenFn> =>
  listen<HotkeyRegistrationFailed | string>("hotkey-registration-failed", (e) =>
    callback(typeof e.payload === "string" ? { hotkey: "", error: e.payload } : e.payload),
  );
export const onModelDownloadComplete = subscription<string>("model-download-complete");
export const onModelDownloadFailed = subscription<DownloadFailure>("model-download-failed");
export const onModelDownloadProgress = subscription<DownloadProgress>("model-download-progress");
export const onModelMigrationFailed = subscription<string>("model-migration-failed");
export const onPasteElevationBlocked = subscription<PasteElevationBlocked>("paste-elevation-blocked");
export const onPipelineComplete = subscription<TranscriptionResult>("pipeline-complete");
export const onPipelineError = subscription<string>("pipeline-error");
export const onPipelineTiming = subscription<PipelineTiming>("pipeline-timing");
export const onProcessingComplete = subscription<ProcessResponse>("processing-complete");
export const onProcessingError = subscription<string>("processing-error");
export const onProcessingStarted = bareSubscription("processing-started");
export const onRecordingError = subscription<string>("recording-error");
export const onRecordingStarted = bareSubscription("recording-started");
export const onRecordingStopped = subscription<number>("recording-stopped");
export const onTranscribing = bareSubscription("transcribing");
/** The pipeline sends a TranscriptionResult; the microphone test the plain text. */
export const onTranscriptionComplete = subscription<TranscriptionResult | string>("transcription-complete");

// --- The namespace object -------------------------------------------------------

/** The command wrappers under their names. */
export const commands = {
  addCustomMode,
  claimUserToken,
  deleteCustomMode,
  deleteModel,
  deleteParakeetModel,
  deleteProviderApiKey,
  disconnectAccount,
  downloadModel,
  downloadParakeetModel,
  getActiveProvider,
  getAsrEngine,
  getAudioDevices,
  getAutoPaste,
  getAvailableModels,
  getAvailableParakeetModels,
  getCurrentModel,
  getCustomModes,
  getDictationStatus,
  getDictionaryReplacements,
  getDictionaryVocabulary,
  getGpuCrashRecovery,
  getGpuStatus,
  getGpuVendor,
  getHidePillWhenIdle,
  getHotkey,
  getHotkeyFailure,
  getInstallInfo,
  getLanguage,
  getLiveTyping,
  getModeHotkeys,
  getModelsDir,
  getModes,
  getParakeetUseGpu,
  getPasteOverrides,
  getPillIdleStyle,
  getProcessingMode,
  getProviderHasKey,
  getRecentLanguages,
  getRecordingMode,
  getSelectedAudioDevice,
  getSigninUrl,
  getSoundCues,
  getStoreAutostart,
  getUseGpu,
  getUserTokenStatus,
  getVoiceCommands,
  getVoiceEnabled,
  logOnboardingStep,
  openAudioSettings,
  openSigninBrowser,
  pollClaimByNonce,
  probeHotkey,
  registerHotkeys,
  restoreUserTokenFromKeyring,
  runPipeline,
  runTestTranscription,
  sendForProcessing,
  setActiveProvider,
  setAsrEngine,
  setAutoPaste,
  setDictionaryReplacements,
  setDictionaryVocabulary,
  setHidePillWhenIdle,
  setHotkey,
  setLanguage,
  setLiveTyping,
  setModeHotkey,
  setParakeetUseGpu,
  setPasteOverrides,
  setPillIdleStyle,
  setProcessingMode,
  setProviderApiKey,
  setRecordingMode,
  setSelectedAudioDevice,
  setSoundCues,
  setStoreAutostart,
  setUseGpu,
  setVoiceCommands,
  setVoiceEnabled,
  setWhisperModel,
  signOut,
  startDictation,
  startRecording,
  stopRecording,
  submitBetaFeedback,
  switchAccount,
  triggerEnginePreload,
  triggerParakeetPreload,
  unregisterHotkeys,
  updateCustomMode,
} as const;

/** The 29 event subscriptions under their names. */
export const subscriptions = {
  onAudioCaptureFailed,
  onAudioDeviceFallback,
  onAudioLevel,
  onDeepLinkClaimError,
  onDeepLinkClaimSuccess,
  onDictationCaptureStalled,
  onDictationEmptyResult,
  onDictationSilentCapture,
  onDictationTooLong,
  onEnginePreloadComplete,
  onEnginePreloadStarted,
  onGpuReenabledAfterCrash,
  onHotkeyRegistrationFailed,
  onModelDownloadComplete,
  onModelDownloadFailed,
  onModelDownloadProgress,
  onModelMigrationFailed,
  onPasteElevationBlocked,
  onPipelineComplete,
  onPipelineError,
  onPipelineTiming,
  onProcessingComplete,
  onProcessingError,
  onProcessingStarted,
  onRecordingError,
  onRecordingStarted,
  onRecordingStopped,
  onTranscribing,
  onTranscriptionComplete,
} as const;

/** The one namespace object of the layer. */
export const api = { ...commands, ...subscriptions } as const;
