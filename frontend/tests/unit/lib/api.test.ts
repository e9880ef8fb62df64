import { describe, expect, it } from "vitest";
import * as api from "../../../src/lib/api";
import { copyToClipboard } from "../../../src/lib/clipboard";
import { installMockBridge } from "../support/mockBridge";

describe("wrappers that send absent values as null", () => {
  it.each([
    { name: "claimUserToken()", call: () => api.claimUserToken(), args: { token: null, setupCode: null } },
    { name: "claimUserToken(code only)", call: () => api.claimUserToken(undefined, "AB12C"), args: { token: null, setupCode: "AB12C" } },
    { name: "getSigninUrl()", call: () => api.getSigninUrl(), args: { nonce: null } },
    { name: "openSigninBrowser()", call: () => api.openSigninBrowser(), args: { nonce: null } },
    { name: "openSigninBrowser(nonce)", call: () => api.openSigninBrowser("ab"), args: { nonce: "ab" } },
    { name: "logOnboardingStep(step)", call: () => api.logOnboardingStep("welcome"), args: { step: "welcome", details: null } },
  ])("$name", async ({ call, args }) => {
    const bridge = installMockBridge();
    await call();
    expect(bridge.calls[0].args).toStrictEqual(args);
  });
});

describe("wrappers return the bridge's promise unchanged", () => {
  it("resolves with the result and rejects with the error text", async () => {
    const bridge = installMockBridge();
    const models = [{ model_type: "Base", display_name: "Base" }];
    bridge.respond("get_available_models", models);
    await expect(api.getAvailableModels()).resolves.toBe(models);
    bridge.reject("set_recording_mode", "Settings error: Invalid recording mode");
    await expect(api.setRecordingMode("toggle")).rejects.toBe("Settings error: Invalid recording mode");
  });
});

describe("subscriptions", () => {
  it.each([
    ["onRecordingStarted", "recording-started"],
    ["onTranscribing", "transcribing"],
    ["onProcessingStarted", "processing-started"],
    ["onEnginePreloadStarted", "engine-preload-started"],
    ["onDictationSilentCapture", "dictation-silent-capture"],
    ["onDictationTooLong", "dictation-too-long"],
    ["onGpuReenabledAfterCrash", "gpu-reenabled-after-crash"],
  ] as const)("%s calls back with no argument", async (name, event) => {
    const bridge = installMockBridge();
    const seen: unknown[][] = [];
    await api[name]((...args: unknown[]) => seen.push(args));
    bridge.emit(event, null);
    expect(seen).toEqual([[]]);
  });

  it("payloads reach the callback as the data that arrived", async () => {
    const bridge = installMockBridge();
    const seen: unknown[] = [];
    await api.onPipelineError((message) => seen.push(message));
    await api.onAudioLevel((level) => seen.push(level));
    const markup = '<img src=x onerror="alert(1)">';
    bridge.emit("pipeline-error", markup);
    bridge.emit("audio-level", 0.25);
    expect(seen).toEqual([markup, 0.25]);
  });

  it.each([
    { payload: "Failed to register", delivered: { hotkey: "", error: "Failed to register" } },
    { payload: "", delivered: { hotkey: "", error: "" } },
    { payload: { hotkey: "Ctrl+Q", error: "taken" }, delivered: { hotkey: "Ctrl+Q", error: "taken" } },
  ])("hotkey-registration-failed $payload arrives as $delivered", async ({ payload, delivered }) => {
    const bridge = installMockBridge();
    const seen: unknown[] = [];
    await api.onHotkeyRegistrationFailed((p) => seen.push(p));
    bridge.emit("hotkey-registration-failed", payload);
    expect(seen).toEqual([delivered]);
  });
});

describe("copyToClipboard", () => {
  it.each([
    { options: undefined, args: { text: "hello" } },
    { options: { label: "Transcript" }, args: { label: "Transcript", text: "hello" } },
  ])("with $options sends $args", async ({ options, args }) => {
    const bridge = installMockBridge();
    await copyToClipboard("hello", options);
    expect(bridge.calls).toStrictEqual([{ cmd: "plugin:clipboard-manager|write_text", args }]);
  });

  it("rejects with the plug-in's error", async () => {
    installMockBridge().reject("plugin:clipboard-manager|write_text", "clipboard unavailable");
    await expect(copyToClipboard("x")).rejects.toBe("clipboard unavailable");
  });
});
