// The main window's native answers for browser tests: an installation that
// is linked (or not), onboarded, with the Base model downloaded.
import type { Page } from "@playwright/test";
import type { ModelInfo } from "../../src/lib/types";
import { SETTINGS_ANSWERS, transcriptionResult } from "../fixtures/mainWindow";
import { expect, type MockBridge } from "./harness";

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

export interface MainLayoutOptions {
  /** the Whisper catalogue; its active entry is the current model */
  models?: ModelInfo[];
  /** answers instead of the start-up ones, by command */
  answers?: Record<string, unknown>;
  /** local-storage entries set before the first load (a reload keeps what the page stored) */
  storage?: Record<string, string>;
}

/** Opens the main page of an onboarded, linked installation; resolves once the sidebar shows. */
export async function openMainLayout(page: Page, bridge: MockBridge, options: MainLayoutOptions = {}): Promise<void> {
  const models = options.models ? { get_available_models: options.models } : {};
  const active = options.models?.find((m) => m.active);
  answerSettings(bridge, {
    ...models,
    ...(active ? { get_current_model: active.display_name } : {}),
    ...options.answers,
  });
  await onboarded(page);
  if (options.storage) {
    await page.addInitScript((entries) => {
      if (sessionStorage.getItem("tw-e2e-seeded")) return;
      sessionStorage.setItem("tw-e2e-seeded", "1");
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, options.storage);
  }
  await page.goto("/index.html");
  await expect(page.getByRole("navigation", { name: "Views" })).toBeVisible();
}

/** Selects a view from the sidebar. */
export async function openView(page: Page, label: string): Promise<void> {
  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: label, exact: true }).click();
}
