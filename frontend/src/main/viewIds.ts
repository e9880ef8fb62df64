// The main window's views and the Settings view's tabs, by id. The frame
// (App.tsx) shows one view at a time; the sidebar, Ctrl+digit, the
// `navigate-view` event and other views choose it.

export const VIEW_IDS = ["record", "history", "stats", "dictionary", "modes", "settings", "feedback", "whats-new"] as const;

export type ViewId = (typeof VIEW_IDS)[number];

export function isViewId(value: unknown): value is ViewId {
  return typeof value === "string" && (VIEW_IDS as readonly string[]).includes(value);
}

/** The Settings view's tabs, in display order. */
export const SETTINGS_TAB_IDS = ["general", "dictation", "speech", "ai", "pill", "about"] as const;

export type SettingsTabId = (typeof SETTINGS_TAB_IDS)[number];

export type Theme = "dark" | "light";
