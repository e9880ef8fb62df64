// The Settings view as the program serves it: every tab renders under the
// real page policy, and every control sends its command with the right
// arguments; a streamer-mode change made in the other window reaches this
// one through the storage event.
import type { Page } from "@playwright/test";
import { test, expect, type MockBridge } from "./harness";
import { SETTINGS_TAB_READS } from "../fixtures/settingsView";
import { answerSettings, onboarded } from "./mainWindow";

const SETTINGS_READS: Record<string, unknown> = {
  ...SETTINGS_TAB_READS,
  get_update_status: { status: "up-to-date" },
};

/**
 * The main layout (a linked account), then Settings at `tab`. With
 * `unlinked`, the account reads as not linked once the layout shows, so the
 * Settings view offers to link it.
 */
async function openSettings(
  page: Page,
  bridge: MockBridge,
  tab: string,
  answers: Record<string, unknown> = {},
  unlinked = false,
) {
  answerSettings(bridge, { ...SETTINGS_READS, ...answers });
  await onboarded(page);
  await page.goto("/");
  await expect(page.getByRole("button", { name: "Start recording" })).toBeVisible();
  if (unlinked) bridge.respond("get_user_token_status", null);
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByRole("tab", { name: tab }).click();
  await expect(page.getByRole("tab", { name: tab })).toHaveAttribute("aria-selected", "true");
}

const TABS: { tab: string; cards: string[] }[] = [
  { tab: "General", cards: ["Theme", "Launch at Startup", "Output Mode"] },
  {
    tab: "Dictation",
    cards: ["Try dictation here", "Hotkey", "Recording Mode", "Microphone", "Live Typing", "Delivery Overrides", "Sound Cues", "Voice Commands"],
  },
  { tab: "Speech & Models", cards: ["Speech Language", "GPU Acceleration (Whisper)"] },
  { tab: "AI Cleanup", cards: ["Post-Processing Provider", "Processing Styles"] },
  { tab: "Pill", cards: ["Pill Visibility", "Idle Pill Style"] },
  { tab: "Account & About", cards: ["Link Web Account", "About", "Community", "Updates", "Beta Updates", "Links"] },
];

test.describe("every tab renders", () => {
  for (const { tab, cards } of TABS) {
    test(tab, async ({ page, bridge }) => {
      await openSettings(page, bridge, tab);
      for (const card of cards) await expect(page.getByRole("region", { name: card, exact: true })).toBeVisible();
    });
  }
});

interface ControlCase {
  name: string;
  tab: string;
  act: (page: Page) => Promise<unknown>;
  command: string;
  args: Record<string, unknown>;
  answers?: Record<string, unknown>;
  /** the account reads as not linked in Settings */
  unlinked?: boolean;
}

const button = (page: Page, name: RegExp | string) => page.getByRole("button", { name });

const CONTROLS: ControlCase[] = [
  {
    name: "start at login",
    tab: "General",
    act: (p) => button(p, /^Disabled/).click(),
    command: "plugin:autostart|enable",
    args: {},
  },
  {
    name: "output mode",
    tab: "General",
    act: (p) => button(p, /^Auto-paste at cursor/).click(),
    command: "set_auto_paste",
    args: { enabled: false },
  },
  {
    name: "the hotkey",
    tab: "Dictation",
    act: async (p) => {
      await button(p, "Change").click();
      await p.keyboard.press("Control+Alt+KeyK");
      await expect(p.getByText("Ctrl + Alt + K")).toBeVisible();
      await button(p, "Save").click();
    },
    command: "set_hotkey",
    args: { hotkey: "Ctrl+Alt+K" },
  },
  {
    name: "the recording mode",
    tab: "Dictation",
    act: (p) => button(p, /^Toggle/).click(),
    command: "set_recording_mode",
    args: { mode: "push_to_talk" },
  },
  {
    name: "the microphone",
    tab: "Dictation",
    act: (p) => p.getByRole("combobox", { name: "Microphone" }).selectOption("USB Mic"),
    command: "set_selected_audio_device",
    args: { deviceName: "USB Mic" },
  },
  {
    name: "live typing",
    tab: "Dictation",
    act: (p) => button(p, /^Live typing off/).click(),
    command: "set_live_typing",
    args: { enabled: true },
  },
  {
    name: "a delivery override",
    tab: "Dictation",
    act: async (p) => {
      await p.getByRole("textbox", { name: "App name" }).fill("  Slack ");
      await p.getByRole("combobox", { name: "Delivery method" }).selectOption("paste");
      await p.getByRole("textbox", { name: "App name" }).press("Enter");
    },
    command: "set_paste_overrides",
    args: {
      overrides: [
        { exe: "code", method: "type" },
        { exe: "slack", method: "paste" },
      ],
    },
    answers: { get_paste_overrides: [{ exe: "slack", method: "type" }, { exe: "code", method: "type" }] },
  },
  {
    name: "sound cues",
    tab: "Dictation",
    act: (p) => button(p, /^Sound cues off/).click(),
    command: "set_sound_cues",
    args: { enabled: true },
  },
  {
    name: "voice commands",
    tab: "Dictation",
    act: (p) => button(p, /^Voice commands off/).click(),
    command: "set_voice_commands",
    args: { enabled: true },
  },
  {
    name: "the speech language",
    tab: "Speech & Models",
    act: async (p) => {
      await p.getByRole("combobox", { name: "Speech language" }).fill("deutsch");
      await p.getByRole("option", { name: /German/ }).click();
    },
    command: "set_language",
    args: { language: "de" },
  },
  {
    name: "the Whisper GPU",
    tab: "Speech & Models",
    act: (p) => button(p, /^GPU on — running on CPU/).click(),
    command: "set_use_gpu",
    args: { enabled: false },
  },
  {
    name: "the provider",
    tab: "AI Cleanup",
    act: (p) => p.getByRole("combobox", { name: "Post-processing provider" }).selectOption("anthropic"),
    command: "set_active_provider",
    args: { provider: "anthropic" },
  },
  {
    name: "a provider key",
    tab: "AI Cleanup",
    act: async (p) => {
      await p.getByLabel("OpenAI API key").fill(" sk-e2e-key ");
      await button(p, "Save").click();
      await expect(p.getByLabel("OpenAI API key")).toHaveValue("");
    },
    command: "set_provider_api_key",
    args: { provider: "openai", apiKey: "sk-e2e-key" },
    answers: { get_active_provider: "openai" },
  },
  {
    name: "pill visibility",
    tab: "Pill",
    act: (p) => button(p, /^Always visible/).click(),
    command: "set_hide_pill_when_idle",
    args: { enabled: true },
  },
  {
    name: "the idle pill style",
    tab: "Pill",
    act: (p) => p.getByRole("radio", { name: /^Orb only/ }).click(),
    command: "set_pill_idle_style",
    args: { style: "orb" },
  },
  {
    name: "browser sign-in",
    tab: "Account & About",
    act: (p) => button(p, "Sign in to link account").click(),
    command: "open_signin_browser",
    args: { nonce: null },
    unlinked: true,
  },
  {
    name: "a setup code",
    tab: "Account & About",
    act: async (p) => {
      await button(p, "Enter code manually").click();
      await p.getByRole("textbox", { name: "Setup code" }).fill("ab-12 c");
      await expect(p.getByRole("textbox", { name: "Setup code" })).toHaveValue("AB12C");
      await p.getByRole("button", { name: "Link", exact: true }).click();
    },
    command: "claim_user_token",
    args: { token: null, setupCode: "AB12C" },
    unlinked: true,
  },
  {
    name: "sign out",
    tab: "Account & About",
    act: (p) => button(p, "Sign out").click(),
    command: "sign_out",
    args: {},
  },
  {
    name: "an update check",
    tab: "Account & About",
    act: (p) => button(p, "Check for updates").click(),
    command: "check_for_updates",
    args: { force: true },
  },
  {
    name: "beta updates",
    tab: "Account & About",
    act: (p) => button(p, /^Stable builds only/).click(),
    command: "set_beta_updates",
    args: { enabled: true },
  },
];

test.describe("every control sends its command", () => {
  for (const c of CONTROLS) {
    test(c.name, async ({ page, bridge }) => {
      await openSettings(page, bridge, c.tab, c.answers, c.unlinked);
      const before = bridge.calls(c.command).length;
      await c.act(page);
      await expect.poll(() => bridge.calls(c.command).slice(before).map((call) => call.args)).toContainEqual(c.args);
    });
  }
});

test("a refused change goes back", async ({ page, bridge, watch }) => {
  watch.allow(/^Failed to toggle hide-pill-when-idle: Settings error: the disk is full$/);
  await openSettings(page, bridge, "Pill");
  bridge.reject("set_hide_pill_when_idle", "Settings error: the disk is full");
  await button(page, /^Always visible/).click();
  await expect.poll(() => bridge.calls("set_hide_pill_when_idle").length).toBe(1);
  await expect(button(page, /^Always visible/)).toBeVisible();
});

test("the theme switch changes the page's theme and remembers it", async ({ page, bridge }) => {
  await openSettings(page, bridge, "General");
  await button(page, /^Dark/).click();
  await expect(page.locator("html")).toHaveClass(/\blight\b/);
  expect(await page.evaluate(() => localStorage.getItem("tindlewick-theme"))).toBe("light");
  await button(page, /^Light/).click();
  await expect(page.locator("html")).not.toHaveClass(/\blight\b/);
});

test("a streamer-mode change in the other window reaches this one", async ({ page, bridge, context }) => {
  // The streamer's account, linked by a setup code in this session.
  await openSettings(
    page,
    bridge,
    "Account & About",
    { claim_user_token: { user_token: "linked", email: "streamer.aks535h@example.com", display_name: "Streamer" } },
    true,
  );
  await button(page, "Enter code manually").click();
  await page.getByRole("textbox", { name: "Setup code" }).fill("ABCD12");
  await page.getByRole("button", { name: "Link", exact: true }).click();
  await expect(page.getByText("Linked to streamer.aks535h@example.com")).toBeVisible();
  await page.getByRole("tab", { name: "General" }).click();
  const card = page.getByRole("region", { name: "Streamer Mode" });
  await expect(card.getByRole("button")).toHaveText("OffCtrl+Shift+S");
  const sidebar = page.getByRole("navigation", { name: "Views" });
  const calm = await sidebar.evaluate((n) => getComputedStyle(n).backgroundColor);

  // The other window (same origin, same storage) turns it on.
  const other = await context.newPage();
  await other.goto("/pill.html");
  await other.evaluate(() => localStorage.setItem("tw_streamer_mode", "1"));
  await expect(card.getByRole("button")).toHaveText("STREAMING — click to stop");
  await expect.poll(() => sidebar.evaluate((n) => getComputedStyle(n).backgroundColor)).not.toBe(calm);

  // And off again; then the shortcut here turns it on.
  await other.evaluate(() => localStorage.removeItem("tw_streamer_mode"));
  await expect(card.getByRole("button")).toHaveText("OffCtrl+Shift+S");
  await page.keyboard.press("Control+Shift+KeyS");
  await expect(card.getByRole("button")).toHaveText("STREAMING — click to stop");
  expect(await other.evaluate(() => localStorage.getItem("tw_streamer_mode"))).toBe("1");

  // The feedback form masks the address while it is on.
  await page.getByRole("button", { name: "Feedback" }).click();
  await expect(page.getByLabel("Email")).toHaveValue("Tindlewick");
  await expect(page.getByLabel("Email")).not.toBeEditable();
});

test("streamer mode stored before a restart can be turned off, and masks the address meanwhile", async ({ page, bridge }) => {
  // A page loaded with the flag on and no address known: what a restart leaves.
  await page.addInitScript(() => {
    if (sessionStorage.getItem("tw-e2e-seeded")) return;
    sessionStorage.setItem("tw-e2e-seeded", "1");
    localStorage.setItem("tw_streamer_mode", "1");
  });
  answerSettings(bridge, SETTINGS_READS);
  await onboarded(page);
  await page.goto("/");
  const sidebar = page.getByRole("navigation", { name: "Views" });
  await expect(sidebar).toBeVisible();
  const tinted = await sidebar.evaluate((n) => getComputedStyle(n).backgroundColor);

  // The feedback form can still be sent, the typed address hidden.
  await page.getByRole("button", { name: "Feedback" }).click();
  await expect(page.getByLabel("Email")).toBeEditable();
  await page.getByLabel("Email").fill("grace@example.com");
  await page.getByLabel("Subject").fill("Pill");
  await page.getByLabel("Description").fill("Flickers.");
  await page.getByRole("button", { name: "Submit feedback" }).click();
  await expect(page.getByText("Feedback submitted successfully. Thank you!")).toBeVisible();
  expect(bridge.calls("submit_beta_feedback")[0].args).toMatchObject({ email: "grace@example.com" });

  // The switch is offered to turn it off.
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByRole("tab", { name: "General" }).click();
  await expect(page.getByRole("region", { name: "Streamer Mode" }).getByRole("button")).toHaveText(
    "STREAMING — click to stop",
  );

  // A link made now shows its address masked.
  await page.getByRole("tab", { name: "Account & About" }).click();
  await expect(page.getByRole("region", { name: "Link Web Account" })).toContainText("Account linked");
  await bridge.emit("deep-link-claim-success", { email: "ada@example.com", display_name: "Ada" });
  const link = page.getByRole("region", { name: "Link Web Account" });
  await expect(link).toContainText("Linked to user@***");
  await expect(page.getByText("ada@example.com")).toHaveCount(0);

  // The shortcut turns it off from any view; the address then shows.
  await page.keyboard.press("Control+Shift+KeyS");
  await expect(link).toContainText("Linked to ada@example.com");
  expect(await page.evaluate(() => localStorage.getItem("tw_streamer_mode"))).toBeNull();
  await expect.poll(() => sidebar.evaluate((n) => getComputedStyle(n).backgroundColor)).not.toBe(tinted);
  // Off, the switch is the streamer account's alone again.
  await page.getByRole("tab", { name: "General" }).click();
  await expect(page.getByRole("region", { name: "Launch at Startup" })).toBeVisible();
  await expect(page.getByRole("region", { name: "Streamer Mode" })).toHaveCount(0);
  await page.keyboard.press("Control+Shift+KeyS");
  expect(await page.evaluate(() => localStorage.getItem("tw_streamer_mode"))).toBeNull();
});

test("the Sign out hint leaves with the button", async ({ page, bridge }) => {
  await openSettings(page, bridge, "Account & About", { get_user_token_status: "linked" });
  const signOut = page.getByRole("button", { name: "Sign out" });
  await signOut.hover();
  await expect(page.getByRole("tooltip")).toHaveText(/^Clears your active session on this machine\./);
  await signOut.click();
  await expect(page.getByRole("heading", { name: "Link your account" })).toBeVisible();
  await expect(page.getByRole("tooltip")).toHaveCount(0);
});
