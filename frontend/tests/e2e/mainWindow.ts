// The main window's native answers for browser tests: an installation that
// is linked (or not), onboarded, with the Base model downloaded.
import type { Page } from "@playwright/test";
import { SETTINGS_ANSWERS, transcriptionResult } from "../fixtures/mainWindow";
import type { MockBridge } from "./harness";

/** A pipeline-complete payload. */
export const result = transcriptionResult;

/** The settings every start-up read gets, with `answers` instead where given. */
export function answerSettings(bridge: MockBridge, answers: Record<string, unknown> = {}): void {
  for (const [cmd, value] of Object.entries({ ...SETTINGS_ANSWERS, ...answers })) bridge.respond(cmd, value);
}

/** Marks onboarding done in the page's storage before its scripts run. */
export async function onboarded(page: Page): Promise<void> {
  await page.addInitScript(() => localStorage.setItem("tindlewick-onboarding-complete", "true"));
}

/** Every listen the page has made so far, by event. */
export function listened(bridge: MockBridge, event: string): number {
  return bridge.calls("plugin:event|listen").filter((c) => c.args.event === event).length;
}
