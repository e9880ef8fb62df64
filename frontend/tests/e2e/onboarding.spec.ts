// The first-run flow in the browser with the mock bridge standing in for the
// native side: an English page through every step to the main layout, and a
// German page that has to choose its language.
import { test, expect } from "./harness";
import { answerSettings, result } from "./mainWindow";
import { answerOnboarding } from "./onboarding";

const BASE_EN = {
  model_type: "BaseEn",
  display_name: "Base English",
  file_name: "ggml-base.en.bin",
  size_label: "142 MB",
  speed_rating: 4,
  accuracy_rating: 3,
  english_only: true,
  downloaded: false,
  active: false,
  file_size: null,
};
const BASE = { ...BASE_EN, model_type: "Base", display_name: "Base Multilingual", file_name: "ggml-base.bin", english_only: false };

test.describe("the first-run flow", () => {
  test("an English page: model, microphone, hotkey, auto-paste, a real dictation, the summary, then the main layout", async ({
    page,
    bridge,
  }, testInfo) => {
    answerSettings(bridge, { get_available_models: [BASE_EN, BASE], get_current_model: null, get_hotkey: "Ctrl+Shift+Space" });
    answerOnboarding(bridge, [{ name: "Built-in Audio Analog Stereo", is_default: true, label: "Built-in Audio Analog Stereo" }]);
    const shot = (name: string) => page.screenshot({ path: testInfo.outputPath(`${name}.png`) });
    await page.goto("/");

    // The English model's download starts while the welcome step is shown.
    await expect(page.getByRole("heading", { name: "Welcome to Tindlewick" })).toBeVisible();
    await expect.poll(() => bridge.calls("download_model").map((c) => c.args)).toEqual([{ modelType: "BaseEn" }]);
    await shot("1-welcome");
    const next = page.getByRole("button", { name: "Next" });
    await next.click();

    await expect(page.getByRole("heading", { name: "All set" })).toBeVisible();
    expect(bridge.calls("set_whisper_model").map((c) => c.args)).toEqual([{ modelType: "BaseEn" }]);
    await bridge.emit("engine-preload-started", null);
    await expect(page.getByRole("status")).toHaveText("Loading speech engine…");
    await bridge.emit("engine-preload-complete", { success: true });
    await expect(page.getByRole("status")).toHaveText("Ready!");
    await shot("3-model");
    await next.click();

    await expect(page.getByRole("heading", { name: "Test your microphone" })).toBeVisible();
    await expect(page.getByRole("combobox", { name: "Microphone" })).toContainText("Default — Built-in Audio Analog Stereo");
    await expect(page.getByRole("button", { name: "Test your mic to continue" })).toBeDisabled();
    await page.getByRole("button", { name: "Start recording" }).click();
    await expect(page.getByRole("button", { name: "Back" })).toBeDisabled();
    await bridge.emit("audio-level", 0.05);
    await shot("4-mic-recording");
    bridge.respond("run_test_transcription", { text: "Hello, this is a quick test.", audio_captured: true, rms: 0.09, audio_seconds: 3.1 });
    await page.getByRole("button", { name: "Stop recording" }).click();
    await expect(page.getByText("Looks great — your microphone is working.")).toBeVisible();
    await expect(page.getByText("Hello, this is a quick test.")).toBeVisible();
    await shot("4-mic-result");
    await next.click();

    await expect(page.getByRole("heading", { name: "Set your hotkey" })).toBeVisible();
    await page.getByRole("button", { name: "Change" }).click();
    await page.keyboard.press("Control+Alt+KeyK");
    await expect(page.getByText("Ctrl+Alt+K")).toBeVisible();
    await shot("5-hotkey");
    // Next saves the captured combination first.
    await next.click();
    expect(bridge.calls("set_hotkey").map((c) => c.args)).toEqual([{ hotkey: "Ctrl+Alt+K" }]);

    await expect(page.getByRole("heading", { name: "How it works" })).toBeVisible();
    await expect(page.getByRole("switch", { name: "Auto-paste" })).toHaveAttribute("aria-checked", "true");
    await shot("6-how-it-works");
    await next.click();

    await expect(page.getByRole("heading", { name: "Try it for real" })).toBeVisible();
    await expect(page.getByText("Press Ctrl+Alt+K, say something, then press it again.")).toBeVisible();
    await expect(page.getByRole("button", { name: "Waiting for your first dictation" })).toBeDisabled();
    await shot("7-try-it-waiting");
    await expect.poll(() => bridge.calls("plugin:event|listen").filter((c) => c.args.event === "pipeline-complete").length).toBeGreaterThan(0);
    await bridge.emit("recording-started", null);
    await expect(page.getByText("Listening…")).toBeVisible();
    await bridge.emit("pipeline-complete", result({ text: "hi there", word_count: 2, delivered: false }));
    await expect(page.getByText("We heard you, but the text didn't reach the other app")).toBeVisible();
    await shot("7-try-it-not-delivered");
    await bridge.emit("recording-started", null);
    await bridge.emit("transcribing", null);
    await bridge.emit("pipeline-complete", result({ text: "hi there", word_count: 2, delivered: true }));
    await expect(page.getByText("It worked — your words landed in the other app.")).toBeVisible();
    await page.getByRole("button", { name: "It worked — continue" }).click();

    await expect(page.getByRole("heading", { name: "You're All Set" })).toBeVisible();
    await expect(page.getByText("Ready to go!")).toBeVisible();
    await shot("8-summary");
    await page.getByRole("button", { name: "Start Using Tindlewick" }).click();
    await expect(page.getByRole("button", { name: "Start recording" })).toBeVisible();
    expect(await page.evaluate(() => localStorage.getItem("tindlewick-onboarding-complete"))).toBe("true");

    expect(bridge.calls("log_onboarding_step").map((c) => [c.args.step, c.args.details])).toEqual([
      ["onboarding_started", null],
      ["onboarding_step_download", null],
      ["onboarding_step_mic_test", null],
      ["onboarding_mic_test_completed", "got_text"],
      ["onboarding_step_set_hotkey", null],
      ["onboarding_hotkey_changed", "Ctrl+Alt+K"],
      ["onboarding_step_how_it_works", null],
      ["onboarding_step_try_it", null],
      ["onboarding_try_it_confirmed", "dictated"],
      ["onboarding_step_summary", null],
      ["onboarding_completed", "finished"],
    ]);
  });

  test("a hotkey capture ends when Back leaves its step: Tab and Ctrl+R are the page's again, nothing is saved", async ({
    page,
    bridge,
  }) => {
    answerSettings(bridge, { get_available_models: [{ ...BASE_EN, downloaded: true }, BASE], get_current_model: null });
    answerOnboarding(bridge);
    await page.goto("/");
    const next = page.getByRole("button", { name: "Next" });
    await next.click();
    await expect(next).toBeEnabled();
    await next.click();
    await page.getByRole("button", { name: "Continue without a mic" }).click();
    await page.getByRole("button", { name: "Change" }).click();
    await expect(page.getByText("Press a key combination…")).toBeVisible();
    await page.getByRole("button", { name: "Back" }).click();
    await expect(page.getByRole("heading", { name: "No microphone detected" })).toBeVisible();
    // Tab moves the focus as on any page; Ctrl+R is nobody's hotkey.
    const refresh = page.getByRole("button", { name: "Refresh" });
    await refresh.focus();
    await page.keyboard.press("Tab");
    await expect(refresh).not.toBeFocused();
    const prevented = await page.evaluate(() => {
      const event = new KeyboardEvent("keydown", { key: "r", code: "KeyR", ctrlKey: true, bubbles: true, cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    });
    expect(prevented).toBe(false);
    await page.getByRole("button", { name: "Continue without a mic" }).click();
    await expect(page.getByRole("heading", { name: "Set your hotkey" })).toBeVisible();
    await expect(page.getByRole("button", { name: "Change" })).toBeVisible();
    await next.click();
    await expect(page.getByRole("heading", { name: "How it works" })).toBeVisible();
    await next.click();
    await expect(page.getByRole("heading", { name: "Try it for real" })).toBeVisible();
    expect(bridge.calls("set_hotkey")).toEqual([]);
  });

  test.describe("with a German page", () => {
    test.use({ locale: "de-DE" });

    test("the language is chosen first, and the multilingual model downloads with its progress", async ({ page, bridge }, testInfo) => {
      answerSettings(bridge, { get_available_models: [BASE_EN, BASE], get_current_model: null });
      answerOnboarding(bridge);
      bridge.reject("download_model", "Download error: the connection was reset");
      await page.goto("/");
      await page.getByRole("button", { name: "Next" }).click();
      await expect(page.getByRole("heading", { name: "What language do you speak?" })).toBeVisible();
      await expect(page.getByRole("button", { name: "Next" })).toBeDisabled();
      expect(bridge.calls("download_model")).toEqual([]);
      await page.getByRole("radio", { name: /Deutsch/ }).click();
      await expect(page.getByRole("radio", { name: /Deutsch/ })).toHaveAttribute("aria-checked", "true");
      await page.screenshot({ path: testInfo.outputPath("2-language.png") });
      expect(bridge.calls("set_language").map((c) => c.args)).toEqual([{ language: "de" }]);
      await page.getByRole("button", { name: "Next" }).click();

      await expect(page.getByRole("alert")).toContainText("Download error: the connection was reset");
      await expect(page.getByRole("button", { name: "Next" })).toBeDisabled();
      bridge.respond("download_model", null);
      await page.getByRole("button", { name: "Try again" }).click();
      await expect(page.getByRole("heading", { name: "All set" })).toBeVisible();
      expect(bridge.calls("set_whisper_model").map((c) => c.args)).toEqual([{ modelType: "Base" }]);
      expect(bridge.calls("log_onboarding_step").map((c) => [c.args.step, c.args.details]).slice(0, 4)).toEqual([
        ["onboarding_started", null],
        ["onboarding_step_choose_language", "locale=de-de"],
        ["onboarding_language_selected", "de"],
        ["onboarding_step_download", null],
      ]);
    });

    test("the language step has its dot, and the language chosen there is kept over a restart", async ({ page, bridge }) => {
      answerSettings(bridge, { get_available_models: [BASE_EN, BASE], get_current_model: null });
      answerOnboarding(bridge);
      // The download runs on while the test looks at the steps.
      bridge.hold("download_model");
      await page.goto("/");
      await page.getByRole("button", { name: "Next" }).click();
      await expect(page.getByRole("heading", { name: "What language do you speak?" })).toBeVisible();
      await expect(page.locator("[data-step]")).toHaveCount(8);
      await expect(page.locator('[aria-current="step"]')).toHaveAttribute("data-step", "2");
      await page.getByRole("radio", { name: /Deutsch/ }).click();
      await expect.poll(() => bridge.calls("set_language").map((c) => c.args)).toEqual([{ language: "de" }]);

      // The program starts again: the setting holds what was chosen.
      bridge.respond("get_language", "de");
      await page.reload();
      await page.getByRole("button", { name: "Next" }).click();
      await expect(page.getByRole("radio", { name: /Deutsch/ })).toHaveAttribute("aria-checked", "true");
      await expect(page.getByRole("button", { name: "Next" })).toBeEnabled();
      await page.getByRole("button", { name: "Next" }).click();
      await expect(page.getByText(/Downloading the speech model for Deutsch/)).toBeVisible();
      await expect(page.getByText(/Dictating in a different language\?/)).toHaveCount(0);
    });
  });
});
