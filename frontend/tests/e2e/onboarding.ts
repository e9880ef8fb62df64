// The first-run flow for browser tests: the native answers it reads, and the
// quickest real way through it (an English page, no microphone, one
// delivered dictation reported by its event).
import type { Page } from "@playwright/test";
import { expect } from "./harness";
import type { MockBridge } from "./harness";
import { result } from "./mainWindow";

/** What the flow reads at start: toggle mode, auto-paste on, no microphone unless given. */
export function answerOnboarding(
  bridge: MockBridge,
  devices: Array<{ name: string; is_default: boolean; label: string }> = [],
): void {
  bridge.respond("get_recording_mode", "toggle");
  bridge.respond("get_auto_paste", true);
  bridge.respond("get_audio_devices", devices);
  bridge.respond("get_selected_audio_device", null);
}

/** From the welcome step to the main layout, as a user without a microphone would go. */
export async function passOnboarding(page: Page, bridge: MockBridge): Promise<void> {
  const next = page.getByRole("button", { name: "Next" });
  await expect(page.getByRole("heading", { name: "Welcome to Tindlewick" })).toBeVisible();
  await next.click();
  await expect(next).toBeEnabled();
  await next.click();
  await page.getByRole("button", { name: "Continue without a mic" }).click();
  await expect(page.getByRole("heading", { name: "Set your hotkey" })).toBeVisible();
  await next.click();
  await next.click();
  await expect(page.getByRole("heading", { name: "Try it for real" })).toBeVisible();
  await expect.poll(() => bridge.calls("plugin:event|listen").filter((c) => c.args.event === "pipeline-complete").length).toBeGreaterThan(0);
  await bridge.emit("pipeline-complete", result({ delivered: true }));
  await page.getByRole("button", { name: "It worked — continue" }).click();
  await page.getByRole("button", { name: "Start Using Tindlewick" }).click();
}
