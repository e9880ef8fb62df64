// Every web-storage key of the front end (main window, shared module and pill
// page) and reads and writes that never throw: storage that is disabled or
// full reads as empty and skips writes.

export const STORAGE_KEYS = {
  /** local: {"state":{"transcriptHistory":[...],"lastResult":...},"version":0} (DictationStore) */
  history: "tindlewick-history",
  /** local: "light" or "dark"; its presence also counts as finished onboarding */
  theme: "tindlewick-theme",
  /** local: "true" or "false"; its presence also counts as finished onboarding */
  sidebarExpanded: "tindlewick-sidebar-expanded",
  /** local: "true" once onboarding reported completion */
  onboardingComplete: "tindlewick-onboarding-complete",
  /** local: "1" when beta updates are on; removed when off */
  betaUpdates: "tw_beta_updates",
  /** local: "1" when streamer mode is on; removed when off */
  streamerMode: "tw_streamer_mode",
  /** local: "v1" selects the legacy pill; read only */
  pillVariant: "tw_pill_variant",
  /** local: the last-seen changelog date, compared as text */
  lastSeenChangelogDate: "tw_last_seen_changelog_date",
  /** local: milliseconds since the epoch as decimal text, written once */
  firstLaunchAt: "tw_first_launch_at",
  /** session: "1" once the get-started nudge was dismissed */
  getStartedDismissedSession: "tw_get_started_dismissed_session",
} as const;

const CHANGELOG_CACHE_PREFIX = "tw_changelog_cache_v1_";

/**
 * local: {"fetchedAt": ms, "data": the changelog as read}, one per changelog
 * type; a copy that can be fetched again, which gives way to the history.
 */
export function changelogCacheKey(type: string): string {
  return CHANGELOG_CACHE_PREFIX + type;
}

/** Whether `key` is one of the changelog copies (any type). */
export function isChangelogCacheKey(key: string): boolean {
  return key.startsWith(CHANGELOG_CACHE_PREFIX);
}

/** Dispatched on the window when "tw_streamer_mode" changes within the page. */
export const STREAMER_CHANGED_EVENT = "tw-streamer-changed";

type Area = "local" | "session";

function area(which: Area): Storage | undefined {
  try {
    return which === "local" ? window.localStorage : window.sessionStorage;
  } catch {
    return undefined;
  }
}

/** The stored text, or null when there is none or storage fails. */
export function readStorage(key: string, which: Area = "local"): string | null {
  try {
    return area(which)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores the text; returns false when storage refused it. */
export function writeStorage(key: string, value: string, which: Area = "local"): boolean {
  try {
    const s = area(which);
    if (!s) return false;
    s.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

/** Removes the key; returns false when storage refused it (callers that need not know may ignore it). */
export function removeStorage(key: string, which: Area = "local"): boolean {
  try {
    const s = area(which);
    if (!s) return false;
    s.removeItem(key);
    return true;
  } catch {
    return false;
  }
}
