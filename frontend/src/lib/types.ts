// The records that commands return and events carry, as the native side
// writes them (snake_case fields; absent counts as null where noted).

export type WhisperModelType =
  | "Tiny"
  | "TinyEn"
  | "Base"
  | "BaseEn"
  | "Small"
  | "SmallEn"
  | "Medium"
  | "MediumEn"
  | "LargeV2"
  | "LargeV3"
  | "LargeV3Turbo";

export type AsrEngineKind = "Whisper" | "Parakeet";
export type ParakeetModelKind = "TdtV3Int8";
export type RecordingMode = "toggle" | "push_to_talk";
export type PillIdleStyle = "wordmark" | "orb";

export interface CustomMode {
  id: string;
  name: string;
  system_prompt: string;
}

export interface DictionaryReplacement {
  from: string;
  to: string;
}

export interface PasteOverride {
  exe: string;
  method: "type" | "paste";
}

export interface AudioDevice {
  /** what the setting stores and capture looks up */
  name: string;
  is_default: boolean;
  /** what the user reads */
  label: string;
}

export interface ModelInfo {
  model_type: WhisperModelType;
  display_name: string;
  file_name: string;
  size_label: string;
  speed_rating: number;
  accuracy_rating: number;
  english_only: boolean;
  downloaded: boolean;
  active: boolean;
  file_size: number | null;
}

export interface ParakeetModelInfo {
  model_kind: ParakeetModelKind;
  display_name: string;
  size_label: string;
  model_id: string;
  downloaded: boolean;
  active: boolean;
  /** null when no file of the model is on disk */
  on_disk_bytes: number | null;
  /** never set by the native side: always null */
  availability: string | null;
}

export interface DownloadProgress {
  model: string;
  downloaded_bytes: number;
  total_bytes: number;
  percentage: number;
}

/** The payload of `model-download-failed`: a download that ended without its model. */
export interface DownloadFailure {
  /** the display name, as the progress events name the model */
  model: string;
  engine: AsrEngineKind;
  /** the model as that engine kind's download command takes it (WhisperModelType or ParakeetModelKind) */
  model_type: string;
  /** the command's error text ("Model download failed: ...") */
  error: string;
}

export interface GpuInfo {
  gpu_enabled: boolean;
  backend: string | null;
  flash_attn: boolean;
  cpu_fallback: boolean;
}

export interface InstallInfo {
  source: "store" | "direct";
  direct_install_present: boolean;
}

export interface MicTestResult {
  text: string;
  audio_captured: boolean;
  rms: number;
  audio_seconds: number;
}

/** The payload of `transcription-complete` (pipeline) and `pipeline-complete`. */
export interface TranscriptionResult {
  text: string;
  duration_ms: number;
  audio_duration_s: number;
  voiced_duration_s?: number;
  word_count: number;
  processed_text: string | null;
  mode: string | null;
  provider: string | null;
  model: string | null;
  llm_model: string | null;
  input_tokens: number | null;
  output_tokens: number | null;
  total_tokens: number | null;
  post_processing_ms?: number;
  delivered: boolean;
}

export interface PipelineTiming {
  stop_recording_ms: number;
  buffer_clone_ms: number;
  resample_ms: number;
  whisper_ms: number;
  post_processing_ms: number;
  auto_paste_ms: number;
  total_ms: number;
}

/** A language-model rewrite (payload of `processing-complete`). */
export interface ProcessResponse {
  processed_text: string;
  mode: string;
  provider: string;
  model: string;
  tokens_used: number | null;
  input_tokens: number | null;
  output_tokens: number | null;
  total_tokens: number | null;
}

/** The backend's rewrite (result of `send_for_processing`): the same without `total_tokens`. */
export type CloudProcessResponse = Omit<ProcessResponse, "total_tokens">;

/** A backend mode (result of `get_modes`). */
export interface BackendMode {
  id: string;
  name: string;
  description: string;
  system_prompt: string;
  provider: string;
  model: string;
  is_builtin: boolean;
}

export interface BetaFeedbackResponse {
  success: boolean;
  id: number | null;
  error: string | null;
}

/**
 * The outcome of a claim. `user_token` is the native side's "linked" marker,
 * never the credential itself; the pages treat it as a flag only.
 */
export interface ClaimResult {
  user_token: string;
  email: string | null;
  display_name: string | null;
}

export interface LivePartial {
  committed: string;
  tail: string;
  tail_glued: boolean;
}

export interface AudioCaptureFailed {
  reason: string;
  selected: string;
}

export interface DictationCaptureStalled {
  press_seconds: number;
  audio_seconds: number;
}

export interface DictationEmptyResult {
  kind: "silence" | "no_words";
  audio_seconds: number;
  rms: number;
}

export interface EnginePreloadComplete {
  success: boolean;
  skipped?: boolean;
  error?: string;
}

export interface HotkeyRegistrationFailed {
  hotkey: string;
  error: string;
}

export interface PasteElevationBlocked {
  target_title: string;
}

export interface DeepLinkClaimSuccess {
  email: string | null;
  display_name: string | null;
}

/** A delivered result as the history keeps it. */
export interface HistoryEntry extends TranscriptionResult {
  /** milliseconds since the epoch, when the store received it */
  timestamp: number;
  /** US dollars; absent when no cost can be estimated */
  cost_usd?: number;
}

export type DiagnosticKind =
  | "silence"
  | "no_words"
  | "no_input_device"
  | "capture_stalled"
  | "elevated_target"
  | "silent_capture"
  | "recording_too_long"
  | "gpu_reenabled"
  | "dictation_failed";

/** What the diagnostic banner shows; the fields present depend on the kind. */
export interface DiagnosticRecord {
  kind: DiagnosticKind;
  audioSeconds?: number;
  pressSeconds?: number;
  selectedDevice?: string;
  targetTitle?: string;
  /** dictation_failed: the pipeline's text, as it came */
  message?: string;
}
