// Journeys through the main window as the program serves it, with the mock
// bridge standing in for the native side: linking the account, a dictation's
// events, a hotkey that could not be registered.
import { test, expect } from "./harness";
import { answerSettings, listened, onboarded, result } from "./mainWindow";
import { answerOnboarding, passOnboarding } from "./onboarding";

const NONCE = /^[0-9a-f]{64}$/;

test.describe("linking the account", () => {
  test("no token: the link screen, a poll that succeeds, onboarding, then the main layout", async ({ page, bridge }) => {
    answerSettings(bridge, {
      get_user_token_status: null,
      restore_user_token_from_keyring: null,
      get_signin_url: "https://site.test/auth/desktop",
      open_signin_browser: "https://site.test/auth/desktop?nonce=x",
      poll_claim_by_nonce: null,
    });
    answerOnboarding(bridge);
    await page.goto("/");
    await expect(page.getByRole("heading", { name: "Link your account" })).toBeVisible();
    await expect.poll(() => bridge.calls("restore_user_token_from_keyring").length).toBe(1);

    await page.getByRole("button", { name: "Sign in to Tindlewick" }).click();
    await expect(page.getByText("Waiting for sign-in…")).toBeVisible();
    const nonce = bridge.calls("open_signin_browser")[0].args.nonce as string;
    expect(nonce).toMatch(NONCE);
    await expect.poll(() => bridge.calls("poll_claim_by_nonce").length).toBeGreaterThanOrEqual(1);
    expect(bridge.calls("poll_claim_by_nonce").every((c) => c.args.nonce === nonce)).toBe(true);
    expect(bridge.calls("get_signin_url").map((c) => c.args.nonce)).toEqual([null, nonce]);

    bridge.respond("poll_claim_by_nonce", { user_token: "linked", email: "ada@example.com", display_name: "Ada" });
    await expect(page.getByText("Linked to ada@example.com")).toBeVisible({ timeout: 5000 });
    // The first-run flow follows; its last button marks onboarding done.
    await passOnboarding(page, bridge);
    await expect(page.getByRole("button", { name: "Start recording" })).toBeVisible();
    expect(await page.evaluate(() => localStorage.getItem("tindlewick-onboarding-complete"))).toBe("true");

    const steps = bridge.calls("log_onboarding_step").map((c) => [c.args.step, c.args.details]);
    expect(steps).toEqual(
      expect.arrayContaining([
        ["account_link_screen_shown", null],
        ["account_link_signin_clicked", null],
        ["account_link_success", "poll"],
      ]),
    );
    // The nonce never left in telemetry.
    expect(JSON.stringify(bridge.calls("log_onboarding_step"))).not.toContain(nonce);
    // The flow loaded the engine once its model was active; once onboarded, the frame asks again.
    await expect.poll(() => bridge.calls("trigger_engine_preload").length).toBe(2);
  });

  test("a failed browser start shows the manual address with its nonce masked", async ({ page, bridge }) => {
    answerSettings(bridge, { get_user_token_status: null, restore_user_token_from_keyring: null, poll_claim_by_nonce: null });
    bridge.respond("get_signin_url", "https://site.test/auth/desktop?nonce=0123456789abcdef0123456789abcdef");
    bridge.reject(
      "open_signin_browser",
      "Cloud error: Failed to open browser: no handler. Open manually: https://site.test/auth/desktop?nonce=0123456789abcdef0123456789abcdef",
    );
    await page.goto("/");
    await page.getByRole("button", { name: "Sign in to Tindlewick" }).click();
    const alert = page.getByRole("alert");
    await expect(alert).toContainText("Failed to open browser: no handler.");
    await expect(alert.getByText("Open this URL manually in your browser")).toBeVisible();
    await expect(alert).not.toContainText("0123456789abcdef");
    const telemetry = bridge.calls("log_onboarding_step").find((c) => c.args.step === "account_link_signin_error");
    expect(telemetry?.args.details).toBe("Cloud error: Failed to open browser: no handler.");
  });

  test("a claim link heard while idle links the account", async ({ page, bridge }) => {
    answerSettings(bridge, { get_user_token_status: null, restore_user_token_from_keyring: null });
    await onboarded(page);
    await page.goto("/");
    await expect(page.getByRole("heading", { name: "Link your account" })).toBeVisible();
    await expect.poll(() => listened(bridge, "deep-link-claim-success")).toBe(1);
    bridge.respond("get_user_token_status", "linked");
    await bridge.emit("deep-link-claim-success", { email: null, display_name: null });
    await expect(page.getByText("Linked to your account")).toBeVisible();
    await expect(page.getByRole("button", { name: "Start recording" })).toBeVisible({ timeout: 5000 });
  });
});

test.describe("a dictation's events", () => {
  test("drive the orb, the status strip, the result panel, the toast and the history", async ({ page, bridge }) => {
    answerSettings(bridge);
    await onboarded(page);
    await page.goto("/");
    const orb = page.getByRole("button", { name: "Start recording" });
    await expect(orb).toBeEnabled();
    await expect(page.getByRole("note")).toContainText("Ready to dictate.");
    await expect.poll(() => listened(bridge, "recording-started")).toBe(1);

    await orb.click();
    expect(bridge.calls("start_dictation")).toHaveLength(1);
    await bridge.emit("recording-started", null);
    await expect(page.getByRole("button", { name: "Stop recording" })).toBeVisible();
    await expect(page.getByText("Listening", { exact: true })).toBeVisible();
    await bridge.emit("audio-level", 0.04);

    // On another view the status strip shows the running dictation.
    await page.getByRole("button", { name: "History" }).click();
    const strip = page.getByRole("status", { name: "Dictation status" });
    await expect(strip).toContainText("Recording");
    await expect(strip).toContainText("Voice to Text");
    await expect(strip).toContainText(/0:0\d/);
    await page.keyboard.press("Control+1");
    await expect(strip).toHaveCount(0);

    await page.getByRole("button", { name: "Stop recording" }).click();
    expect(bridge.calls("run_pipeline")).toHaveLength(1);
    await bridge.emit("transcribing", null);
    await expect(page.getByRole("button", { name: "Start recording" })).toBeDisabled();
    await expect(page.getByText("Transcribing…")).toBeVisible();

    await bridge.emit("transcription-complete", result());
    await bridge.emit("pipeline-complete", result({ post_processing_ms: 0, provider: "none" }));
    const panel = page.getByRole("region", { name: "Last result" });
    await expect(panel).toContainText("Last Transcription");
    await expect(panel).toContainText("hello from the test");
    await expect(panel).toContainText("+0ms cleanup");
    await expect(page.getByRole("switch")).toHaveText("Done");
    // The first entry in the history ends the first-run hint, and is kept.
    await expect(page.getByRole("note")).toHaveCount(0);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("tindlewick-history")!));
    expect(stored.version).toBe(0);
    expect(stored.state.transcriptHistory.map((e: { text: string }) => e.text)).toEqual(["hello from the test"]);

    await panel.getByRole("button", { name: "Copy" }).click();
    await expect(panel.getByRole("button", { name: "Copied" })).toBeVisible();
    expect(bridge.calls("plugin:clipboard-manager|write_text")[0].args).toEqual({ text: "hello from the test" });

    await bridge.emit("paste-focus-lost", null);
    await expect(page.getByRole("alert")).toContainText("press Ctrl+V (Ctrl+Shift+V in terminals) to paste it.");
    await page.getByRole("button", { name: "Dismiss error" }).click();
    await expect(page.getByRole("alert")).toHaveCount(0);

    // A reload keeps the history and the last result; the rest is asked again.
    await page.reload();
    await expect(page.getByRole("region", { name: "Last result" })).toContainText("hello from the test");
    await expect(page.getByRole("note")).toHaveCount(0);
  });

  test("a page that loads mid-dictation shows the recording it asks for", async ({ page, bridge }) => {
    answerSettings(bridge, { get_dictation_status: "recording" });
    await onboarded(page);
    await page.goto("/");
    await expect(page.getByRole("button", { name: "Stop recording" })).toBeVisible();
    await expect(page.getByRole("switch")).toHaveText("Recording");
  });

  test("a diagnostic explains an empty dictation and clears itself", async ({ page, bridge }) => {
    answerSettings(bridge);
    await onboarded(page);
    await page.clock.install();
    await page.goto("/");
    await expect.poll(() => listened(bridge, "dictation-empty-result")).toBe(1);
    await bridge.emit("dictation-empty-result", { kind: "silence", audio_seconds: 1.26, rms: 0.001 });
    const banner = page.getByRole("alert", { name: "We barely picked anything up" });
    await expect(banner).toContainText("Captured 1.3s of audio");
    await banner.getByRole("button", { name: "Open Sound Settings" }).click();
    expect(bridge.calls("open_audio_settings")).toHaveLength(1);
    await page.mouse.move(0, 0);
    await page.clock.runFor(10_500);
    await expect(banner).toHaveCount(0);

    await bridge.emit("audio-capture-failed", { reason: "no device", selected: "USB Mic" });
    const sticky = page.getByRole("alert", { name: "No microphone detected" });
    await expect(sticky).toContainText('(Tindlewick was set to "USB Mic")');
    await page.clock.runFor(20_000);
    await expect(sticky).toBeVisible();
    await sticky.getByRole("button", { name: "Dismiss" }).click();
    await expect(sticky).toHaveCount(0);
  });

  test("a failed dictation says why until the next one starts; the status bar says Error", async ({ page, bridge }) => {
    answerSettings(bridge);
    await onboarded(page);
    await page.clock.install();
    await page.goto("/");
    await expect.poll(() => listened(bridge, "pipeline-error")).toBe(1);
    await bridge.emit("recording-started", null);
    await bridge.emit("transcribing", null);
    await bridge.emit("pipeline-error", "Dictation failed: Model not loaded");
    const banner = page.getByRole("alert", { name: "No speech model is loaded" });
    await expect(banner).toContainText("Dictation failed: Model not loaded");
    await expect(banner).toContainText("Choose a downloaded model, or download one, in Settings → Speech & Models.");
    await expect(page.getByRole("switch")).toHaveText("Error");
    // It stays while the user is away.
    await page.clock.runFor(60_000);
    await expect(banner).toBeVisible();
    await banner.getByRole("button", { name: "Open Speech & Models" }).click();
    await expect(page.getByRole("tab", { name: "Speech & Models" })).toHaveAttribute("aria-selected", "true");
    await expect(banner).toBeVisible();

    // The next dictation starts: the old reason goes; a success leaves none.
    await bridge.emit("recording-started", null);
    await expect(banner).toHaveCount(0);
    await bridge.emit("transcribing", null);
    await bridge.emit("transcription-complete", result());
    await bridge.emit("pipeline-complete", result());
    await expect(page.getByRole("alert")).toHaveCount(0);
  });

  test("a diagnostic dismissed with the mouse leaves the next one to clear itself", async ({ page, bridge }) => {
    answerSettings(bridge);
    await onboarded(page);
    await page.clock.install();
    await page.goto("/");
    await expect.poll(() => listened(bridge, "audio-capture-failed")).toBe(1);
    await bridge.emit("audio-capture-failed", { reason: "no device", selected: "" });
    await page.getByRole("alert", { name: "No microphone detected" }).getByRole("button", { name: "Dismiss" }).click();
    // The card went away under the pointer, which then moves on elsewhere:
    // the page never hears it leave.
    await page.mouse.move(0, 700);
    await bridge.emit("dictation-empty-result", { kind: "no_words", audio_seconds: 2, rms: 0.02 });
    const next = page.getByRole("alert", { name: "We couldn't make out any words" });
    await expect(next).toBeVisible();
    await page.clock.runFor(10_500);
    await expect(next).toHaveCount(0);
  });

  test("the style picker sets the mode and its provider", async ({ page, bridge }) => {
    answerSettings(bridge);
    await onboarded(page);
    await page.goto("/");
    await page.getByRole("button", { name: "Style: None" }).click();
    const picker = page.getByRole("dialog", { name: "Choose a style" });
    await picker.getByRole("button", { name: /Meeting Notes/ }).click();
    await expect(picker).toHaveCount(0);
    await expect(page.getByRole("button", { name: "Style: Meeting Notes" })).toBeVisible();
    expect(bridge.calls("set_processing_mode").map((c) => c.args)).toEqual([{ mode: "meeting-notes" }]);
    expect(bridge.calls("set_active_provider").map((c) => c.args)).toEqual([{ provider: "tindlewick" }]);
    await expect(page.getByText("Provider: Tindlewick Cloud")).toBeVisible();

    await page.getByRole("button", { name: "Style: Meeting Notes" }).click();
    await page.keyboard.press("Escape");
    await expect(picker).toHaveCount(0);
  });
});

test.describe("a hotkey that could not be registered", () => {
  test("opens the dialog, checks a captured combination and saves it", async ({ page, bridge }) => {
    answerSettings(bridge, { get_hotkey_failure: "Ctrl+Shift+Space", probe_hotkey: true });
    await onboarded(page);
    await page.goto("/");
    const dialog = page.getByRole("dialog", { name: "Pick a keyboard shortcut" });
    await expect(dialog).toBeVisible();
    await expect(dialog.getByRole("button", { name: "Ctrl + Shift + Space" })).toHaveCount(0);
    await expect(dialog.getByRole("button", { name: "Ctrl + Alt + Space" })).toBeVisible();

    // Navigation keys are the dialog's while it is open: Ctrl+7 is a combination here.
    await page.keyboard.press("Control+7");
    await expect.poll(() => bridge.calls("probe_hotkey").map((c) => c.args)).toEqual([{ hotkey: "Ctrl+7" }]);
    await page.keyboard.press("Control+Shift+K");
    await expect.poll(() => bridge.calls("probe_hotkey").at(-1)?.args).toEqual({ hotkey: "Ctrl+Shift+K" });
    await expect(dialog).toContainText("Available — looks good.");

    await page.keyboard.press("Enter");
    await expect(dialog).toHaveCount(0);
    expect(bridge.calls("set_hotkey").map((c) => c.args)).toEqual([{ hotkey: "Ctrl+Shift+K" }]);
    await expect(page.getByText("Ctrl + Shift + K", { exact: true })).toBeVisible();
    await expect(page.getByText("No keyboard shortcut active.")).toHaveCount(0);
    // Control+7 did not switch views behind the dialog.
    await expect(page.getByRole("button", { name: "Record", exact: true })).toHaveAttribute("aria-current", "page");
  });

  test("a refused save keeps the dialog; skipping leaves the banner that reopens it", async ({ page, bridge }) => {
    answerSettings(bridge, { probe_hotkey: true });
    bridge.reject("set_hotkey", "Hotkey error: Failed to register 'Ctrl+Alt+Space': taken. Old hotkey restored.");
    await onboarded(page);
    await page.goto("/");
    await expect.poll(() => listened(bridge, "hotkey-registration-failed")).toBe(1);
    await bridge.emit("hotkey-registration-failed", { hotkey: "Ctrl+Shift+Space", error: "taken" });
    const dialog = page.getByRole("dialog", { name: "Pick a keyboard shortcut" });
    await dialog.getByRole("button", { name: "Ctrl + Alt + Space" }).click();
    await expect(dialog).toContainText("Available");
    await dialog.getByRole("button", { name: "Save & continue" }).click();
    await expect(dialog).toContainText("Hotkey error: Failed to register 'Ctrl+Alt+Space': taken. Old hotkey restored.");
    await expect(dialog).toContainText("In use");
    await expect(dialog).toContainText("Couldn't claim that combo — please try another.");

    await page.keyboard.press("Escape");
    await expect(dialog).toHaveCount(0);
    const banner = page.getByRole("alert").filter({ hasText: "No keyboard shortcut active." });
    await expect(banner).toContainText("Ctrl + Shift + Space is in use by another app.");
    await banner.getByRole("button", { name: "Choose shortcut" }).click();
    await expect(dialog).toBeVisible();
    await expect(dialog).toContainText("Press any key combination…");
  });
});

test.describe("the frame", () => {
  test("Ctrl+digit, navigate-view and the sidebar choose the view; the theme toggles and is kept", async ({ page, bridge }) => {
    answerSettings(bridge);
    await onboarded(page);
    await page.goto("/");
    const current = () => page.locator('nav[aria-label="Views"] [aria-current="page"]');
    await expect(current()).toHaveAttribute("aria-label", "Record");
    for (const [key, label] of [
      ["Control+2", "History"],
      ["Control+3", "Dictionary"],
      ["Control+4", "Statistics"],
      ["Control+6", "Feedback"],
      ["Control+7", "Settings"],
      ["Control+1", "Record"],
    ]) {
      await page.keyboard.press(key);
      await expect(current()).toHaveAttribute("aria-label", label);
    }
    await page.keyboard.press("Control+5");
    await expect(current()).toHaveAttribute("aria-label", "Record");

    await expect.poll(() => listened(bridge, "navigate-view")).toBe(1);
    await bridge.emit("navigate-view", "settings");
    await expect(current()).toHaveAttribute("aria-label", "Settings");
    await bridge.emit("navigate-view", "modes");
    await expect(current()).toHaveAttribute("aria-label", "Settings");

    // The hint is the page's own: gone with the press, then naming what the button does now.
    await page.getByRole("button", { name: "Expand sidebar" }).hover();
    await expect(page.getByRole("tooltip")).toHaveText("Expand sidebar");
    await page.getByRole("button", { name: "Expand sidebar" }).click();
    await expect(page.getByRole("button", { name: "Collapse sidebar" })).toBeVisible();
    await expect(page.getByRole("tooltip")).toHaveCount(0);
    await page.mouse.move(600, 300);
    await page.getByRole("button", { name: "Collapse sidebar" }).hover();
    await expect(page.getByRole("tooltip")).toHaveText("Collapse sidebar");
    expect(await page.evaluate(() => localStorage.getItem("tindlewick-sidebar-expanded"))).toBe("true");

    await expect(page.locator("html")).toHaveClass("dark");
    await page.getByRole("button", { name: /Click to switch to Light/ }).click();
    await expect(page.locator("html")).toHaveClass("light");
    expect(await page.evaluate(() => localStorage.getItem("tindlewick-theme"))).toBe("light");
    await page.reload();
    await expect(page.locator("html")).toHaveClass("light");
    await expect(page.getByRole("button", { name: "Collapse sidebar" })).toBeVisible();
  });

  test("the status bar's menus switch the model, the language and the paste mode", async ({ page, bridge }) => {
    answerSettings(bridge);
    await onboarded(page);
    await page.goto("/");
    await page.getByRole("button", { name: "Model: Base" }).click();
    await expect(page.getByRole("menuitemradio", { name: /Base/ })).toHaveAttribute("aria-checked", "true");
    await page.getByRole("menuitem", { name: "Download more models" }).click();
    await expect(page.locator('nav[aria-label="Views"] [aria-current="page"]')).toHaveAttribute("aria-label", "Settings");

    await page.getByRole("button", { name: /English/ }).click();
    await page.getByRole("menuitemradio", { name: /German/ }).click();
    await expect.poll(() => bridge.calls("set_language").map((c) => c.args)).toEqual([{ language: "de" }]);
    await expect(page.getByRole("button", { name: /German/ })).toBeVisible();

    await page.getByRole("button", { name: "Auto-paste" }).click();
    await page.getByRole("menuitemradio", { name: "Clipboard only" }).click();
    expect(bridge.calls("set_auto_paste").map((c) => c.args)).toEqual([{ enabled: false }]);
    await expect(page.getByRole("button", { name: "Clipboard only" })).toBeVisible();

    // A press outside the menus closes the open one.
    await page.getByRole("button", { name: "Provider: None" }).click();
    await expect(page.getByRole("menu")).toBeVisible();
    await page.mouse.click(450, 300);
    await expect(page.getByRole("menu")).toHaveCount(0);
  });
});
