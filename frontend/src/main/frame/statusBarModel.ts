// What the status bar's menus list, from the frame's state.

import { findLanguage, isAutoLanguage, type Language } from "../../lib/tables/languages";
import { PROVIDERS, type ProviderInfo } from "../../lib/tables/providers";
import type { KeyStatus } from "../../lib/stores/providerStore";
import type { EnginePreloadComplete, ModelInfo, ParakeetModelInfo } from "../../lib/types";
import { ENGINE_LOAD_FAILED_PREFIX } from "./frameTexts";

/** The language button's text: "Auto", the English label, or an unknown code in upper case. */
export function languageButtonLabel(code: string): string {
  if (isAutoLanguage(code)) return "Auto";
  return findLanguage(code)?.label ?? code.toUpperCase();
}

/** The recent languages the menu offers: known codes only, auto-detect left out (it has its own entry). */
export function recentLanguageEntries(recent: readonly string[]): Language[] {
  const out: Language[] = [];
  for (const code of recent) {
    if (isAutoLanguage(code)) continue;
    const language = findLanguage(code);
    if (language && !out.includes(language)) out.push(language);
  }
  return out;
}

/**
 * The providers usable now, in table order: "none" and the cloud provider
 * always (the main layout exists only with a linked account), the others
 * when their key is stored; `more` when any was left out for a missing key.
 */
export function usableProviders(keyStatus: KeyStatus): { entries: ProviderInfo[]; more: boolean } {
  const entries = PROVIDERS.filter((p) => !p.requiresApiKey || keyStatus[p.id as keyof KeyStatus] === true);
  return { entries, more: entries.length < PROVIDERS.length };
}

export interface ModelMenu {
  whisper: ModelInfo[];
  parakeet: ParakeetModelInfo[];
  /** some model of either list is not downloaded: offer "Download more models" */
  more: boolean;
}

export function modelMenu(models: readonly ModelInfo[], parakeet: readonly ParakeetModelInfo[]): ModelMenu {
  return {
    whisper: models.filter((m) => m.downloaded),
    parakeet: parakeet.filter((m) => m.downloaded),
    more: models.some((m) => !m.downloaded) || parakeet.some((m) => !m.downloaded),
  };
}

/** The error an `engine-preload-complete` shows: only a failure that was not a skip and names its error. */
export function enginePreloadFailure(payload: Partial<EnginePreloadComplete> | null | undefined): string | undefined {
  if (!payload || payload.success !== false || payload.skipped || !payload.error) return undefined;
  return ENGINE_LOAD_FAILED_PREFIX + payload.error;
}
