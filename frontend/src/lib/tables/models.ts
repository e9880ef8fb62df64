// What the model screens know about the Whisper catalogue beyond what the
// native side reports: descriptions, recommendations, which models are large,
// the English-only siblings, and which models a speech language can use.

import type { ModelInfo, WhisperModelType } from "../types";
import type { EnginePlace } from "../whisperPlace";

/** Models that are very slow without a GPU: downloading one while the engine runs on the CPU asks first. */
export const LARGE_MODELS: ReadonlySet<WhisperModelType> = new Set([
  "Medium",
  "MediumEn",
  "LargeV2",
  "LargeV3",
  "LargeV3Turbo",
]);

/** English-only model to its multilingual sibling. */
export const MULTILINGUAL_SIBLING: Readonly<Partial<Record<WhisperModelType, WhisperModelType>>> = {
  TinyEn: "Tiny",
  BaseEn: "Base",
  SmallEn: "Small",
  MediumEn: "Medium",
};

/** The multilingual models that have an English-only sibling (hidden for English). */
const HAS_ENGLISH_SIBLING: ReadonlySet<WhisperModelType> = new Set(
  Object.values(MULTILINGUAL_SIBLING) as WhisperModelType[],
);

export const MODEL_RECOMMENDATIONS: Readonly<Partial<Record<WhisperModelType, string>>> = {
  BaseEn: "Recommended for CPU",
  MediumEn: "Recommended for GPU",
};

/** A model's recommendation badge; the GPU one only where the engine may run on a GPU. */
export function modelRecommendation(model: WhisperModelType, place: EnginePlace): string | undefined {
  if (place === "cpu" && model === "MediumEn") return undefined;
  return MODEL_RECOMMENDATIONS[model];
}

export const MODEL_DESCRIPTIONS: Readonly<Record<WhisperModelType, string>> = {
  TinyEn: "Fastest option for English. Great for quick notes and short dictation.",
  Tiny: "Fastest multilingual model. Supports 99 languages with basic accuracy.",
  BaseEn: "Good balance of speed and accuracy for English. Recommended for most users.",
  Base: "Multilingual with improved accuracy. Good for non-English or mixed-language use.",
  SmallEn: "High accuracy for English. Noticeably better with complex sentences and technical terms.",
  Small: "High accuracy across 99 languages. Best multilingual option for most hardware.",
  MediumEn: "Near-best accuracy for English. Best for long-form dictation or professional use.",
  Medium: "Highest accuracy multilingual model. Slower — best for powerful hardware.",
  LargeV2: "Best accuracy, proven and stable. Requires ~3 GB download and significant VRAM.",
  LargeV3: "Latest large model with improved multilingual accuracy. Requires ~3 GB download.",
  LargeV3Turbo: "Near-large accuracy at 4x the speed. Only 1.6 GB — best large model for most hardware.",
};

/**
 * The models offered for a speech language, in catalogue order: the active
 * model always; for "en" the English-only models and the multilingual ones
 * without an English-only sibling (the large ones); for any other language,
 * "auto" included, the multilingual models only.
 */
export function visibleModels(models: readonly ModelInfo[], language: string): ModelInfo[] {
  return models.filter((m) => {
    if (m.active) return true;
    if (language === "en") return m.english_only || !HAS_ENGLISH_SIBLING.has(m.model_type);
    return !m.english_only;
  });
}

/** The line under the models' heading for a speech language. */
export function modelListHint(language: string): string {
  if (language === "en")
    return "Showing English-only models — they're faster and more accurate for English. Large models are multilingual (no English-only variant exists at that size). Larger models are slower but produce better results.";
  if (language === "auto")
    return "Auto-detect needs a multilingual model — English-only variants are hidden because they can't detect other languages. Larger models are slower but produce better results.";
  return "Showing multilingual models only — English-only variants are hidden because they can't transcribe your language. Larger models are slower but produce better results.";
}

/** The multilingual sibling of an English-only model, when `models` lists it. */
export function multilingualSibling(active: ModelInfo, models: readonly ModelInfo[]): ModelInfo | undefined {
  const sibling = MULTILINGUAL_SIBLING[active.model_type];
  return sibling === undefined ? undefined : models.find((m) => m.model_type === sibling);
}
