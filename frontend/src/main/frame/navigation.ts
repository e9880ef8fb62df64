// The views reached from the keyboard (Ctrl or Super with a digit) and from
// the native side's `navigate-view` event.

import type { ViewId } from "../viewIds";

/** Ctrl/Command + digit: 5 (Modes) and the What's New view have no key. */
export const SHORTCUT_VIEWS: Readonly<Record<string, ViewId>> = {
  "1": "record",
  "2": "history",
  "3": "dictionary",
  "4": "stats",
  "6": "feedback",
  "7": "settings",
};

/** The ids `navigate-view` may select. */
const NAVIGABLE: ReadonlySet<string> = new Set(["record", "history", "stats", "dictionary", "feedback", "settings"]);

/**
 * The view a key press selects, or undefined. The key as typed is read, so
 * Ctrl+Shift+1 (key "!") selects nothing.
 */
export function viewForShortcut(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey">): ViewId | undefined {
  if (!event.ctrlKey && !event.metaKey) return undefined;
  return Object.hasOwn(SHORTCUT_VIEWS, event.key) ? SHORTCUT_VIEWS[event.key] : undefined;
}

/** The view a `navigate-view` payload selects, or undefined for any other id. */
export function viewForNavigateEvent(payload: unknown): ViewId | undefined {
  return typeof payload === "string" && NAVIGABLE.has(payload) ? (payload as ViewId) : undefined;
}
