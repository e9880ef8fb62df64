// Pure pieces of the Settings view: the texts and edits that tests check by
// table.

import { AUTO_LANGUAGE, LANGUAGES, findLanguage, type Language } from "../../lib/tables/languages";
import type { PasteOverride } from "../../lib/types";
import { formatTimeAgo, formatTimeUntil } from "../../shared/timeText";
import type { UpdateCheckInfo, UpdateStatus } from "../../shared/updates";

/** A hotkey as the card shows it: every "+" written as " + ". */
export function spacedHotkey(hotkey: string): string {
  return hotkey.split("+").join(" + ");
}

const PLATFORM_NAMES: Record<string, string> = { macos: "macOS", windows: "Windows", linux: "Linux" };

/** "Linux x86_64": the platform's name and the architecture. */
export function platformText(platform: string, arch: string): string {
  return `${Object.hasOwn(PLATFORM_NAMES, platform) ? PLATFORM_NAMES[platform] : platform} ${arch}`;
}

/** A typed or pasted setup code: upper-cased, only A-Z and 0-9 kept, at most 6 characters. */
export function cleanSetupCode(text: string): string {
  return text
    .toUpperCase()
    .replace(/[^A-Z0-9]/g, "")
    .slice(0, 6);
}

/** Whether a setup code may be sent: at least 4 characters. */
export function setupCodeReady(code: string): boolean {
  return code.trim().length >= 4;
}

/**
 * The names an override reaches as the delivery matches them: its name, and
 * without a ".exe" or ".app" ending when it has one (an override "slack.exe"
 * also reaches the application "slack").
 */
function reachedNames(exe: string): string[] {
  const name = exe.trim().toLowerCase();
  const base = /\.(exe|app)$/.exec(name) ? name.slice(0, -4) : null;
  return base ? [name, base] : [name];
}

/** Whether two overrides would apply to the same application, so only the first would count. */
export function overridesOverlap(a: string, b: string): boolean {
  const reached = reachedNames(a);
  return reachedNames(b).some((name) => reached.includes(name));
}

/**
 * The list after adding `name` (trimmed, lower-cased) with `method`: rows
 * for the same application are removed and the new row goes at the end.
 * null when the name is blank (nothing to add).
 */
export function addPasteOverride(
  list: readonly PasteOverride[],
  name: string,
  method: PasteOverride["method"],
): PasteOverride[] | null {
  const exe = name.trim().toLowerCase();
  if (exe === "") return null;
  return [...list.filter((row) => !overridesOverlap(row.exe, exe)), { exe, method }];
}

/** The list without every row of that name. */
export function removePasteOverride(list: readonly PasteOverride[], name: string): PasteOverride[] {
  return list.filter((row) => row.exe !== name);
}

export interface LanguageMatches {
  /** whether the Auto-detect entry is listed */
  auto: boolean;
  languages: Language[];
}

const AUTO_WORDS = ["auto-detect", "auto", "detect"];

/** What the language picker lists for a filter text. */
export function matchLanguages(filter: string): LanguageMatches {
  const query = filter.trim().toLowerCase();
  const auto = query === "" || AUTO_WORDS.some((word) => word.includes(query));
  const languages = LANGUAGES.filter(
    (l) =>
      l.label.toLowerCase().includes(query) ||
      l.nativeLabel.toLowerCase().includes(query) ||
      l.code.toLowerCase().includes(query),
  );
  return { auto, languages };
}

/** The code of the one entry the filter leaves, which Enter picks; null while none or several are left. */
export function onlyMatch(matches: LanguageMatches): string | null {
  if (matches.auto) return matches.languages.length === 0 ? AUTO_LANGUAGE.code : null;
  return matches.languages.length === 1 ? matches.languages[0].code : null;
}

/** What the closed picker shows for a language code. */
export function languageLabel(code: string): string {
  return findLanguage(code)?.label ?? code;
}

/** The Speech Language card's text for a language code. */
export function languageText(code: string): string {
  if (code === "en")
    return "Whisper will transcribe English. English-only models (smaller and faster) are available below.";
  if (code === AUTO_LANGUAGE.code)
    return "Whisper will detect the language from the first ~30 seconds of each recording. Most reliable on longer dictations and major languages; for short clips, picking a specific language is more accurate.";
  return "Whisper will transcribe in your chosen language. English-only models are hidden — you need a multilingual model. Quality varies across languages — major European languages are excellent; less-common languages may be rough.";
}

/**
 * The Updates card's line about the checks. A check whose status is an error
 * is said to have failed: "Last checked" alone would read as a check that
 * found nothing, while the site could not be reached at all.
 */
export function checkInfoLine(info: UpdateCheckInfo, status: UpdateStatus["status"], now: number): string {
  const channel = info.beta ? " · beta channel" : " · stable channel";
  if (info.last_check_at === null) return `Not checked yet this session.${channel}`;
  const when = formatTimeAgo(info.last_check_at, now);
  const next = formatTimeUntil(info.last_check_at + info.interval_secs, now);
  const last = status === "error" ? `Last check failed ${when}` : `Last checked ${when}`;
  return `${last} · next automatic check ${next}${channel}`;
}
