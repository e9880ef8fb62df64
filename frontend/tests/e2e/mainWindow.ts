// The main window's native answers for browser tests: an installation that
// is linked (or not), onboarded, with the Base model downloaded.
import type { Page } from "@playwright/test";
import type { MockBridge } from "./harness";

export const BASE_MODEL = {
  model_type: "Base",
  display_name: "Base",
  file_name: "ggml-base.bin",
  size_label: "142 MB",
  speed_rating: 4,
  accuracy_rating: 3,
  english_only: false,
  downloaded: true,
  active: true,
  file_size: 147951465,
};

export const SMALL_MODEL = { ...BASE_MODEL, model_type: "Small", display_name: "Small", size_label: "466 MB", downloaded: false, active: false };

/** A pipeline-complete payload. */
export function result(fields: Record<string, unknown> = {}) {
  return {
    text: "hello from the test",
    duration_ms: 640,
    audio_duration_s: 2.04,
    word_count: 4,
    processed_text: null,
    mode: "none",
    provider: "none",
    model: "Base",
    llm_model: null,
    input_tokens: null,
    output_tokens: null,
    total_tokens: null,
    delivered: true,
    ...fields,
  };
}

/** The settings every start-up read gets. */
export function answerSettings(bridge: MockBridge, answers: Record<string, unknown> = {}): void {
  const all: Record<string, unknown> = {
    get_user_token_status: "linked",
    get_available_models: [BASE_MODEL, SMALL_MODEL],
    get_available_parakeet_models: [],
    get_current_model: "Base",
    get_asr_engine: "Whisper",
    get_hotkey: "Ctrl+Shift+Space",
    get_language: "en",
    get_recent_languages: ["en", "de"],
    get_voice_enabled: true,
    get_auto_paste: true,
    get_active_provider: "none",
    get_processing_mode: "none",
    get_custom_modes: [],
    get_mode_hotkeys: {},
    get_provider_has_key: false,
    get_dictionary_replacements: [],
    get_dictionary_vocabulary: [],
    get_gpu_crash_recovery: false,
    get_hotkey_failure: null,
    get_dictation_status: "idle",
    ...answers,
  };
  for (const [cmd, value] of Object.entries(all)) bridge.respond(cmd, value);
}

/** Marks onboarding done in the page's storage before its scripts run. */
export async function onboarded(page: Page): Promise<void> {
  await page.addInitScript(() => localStorage.setItem("tindlewick-onboarding-complete", "true"));
}

/** Every listen the page has made so far, by event. */
export function listened(bridge: MockBridge, event: string): number {
  return bridge.calls("plugin:event|listen").filter((c) => c.args.event === event).length;
}
