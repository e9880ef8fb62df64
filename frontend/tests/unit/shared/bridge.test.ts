import { describe, expect, it, vi } from "vitest";
import {
  DEFAULT_SITE_ORIGIN,
  NO_BRIDGE_ERROR,
  invoke,
  listen,
  osArch,
  osPlatform,
  siteOrigin,
} from "../../../src/shared/bridge";
import { installMockBridge } from "../support/mockBridge";

describe("with the shell's bridge", () => {
  it("passes commands and their arguments through and returns the answer", async () => {
    const bridge = installMockBridge();
    bridge.respond("get_hotkey", "Ctrl+Shift+Space");
    await expect(invoke("get_hotkey")).resolves.toBe("Ctrl+Shift+Space");
    await invoke("set_hotkey", { hotkey: "Ctrl+K" });
    expect(bridge.calls).toEqual([
      { cmd: "get_hotkey", args: undefined },
      { cmd: "set_hotkey", args: { hotkey: "Ctrl+K" } },
    ]);
  });

  it("rejects with the command's error text unchanged", async () => {
    installMockBridge().reject("set_hotkey", "Hotkey error: taken");
    await expect(invoke("set_hotkey", { hotkey: "x" })).rejects.toBe("Hotkey error: taken");
  });

  it("delivers events to listeners until they unlisten", async () => {
    const bridge = installMockBridge();
    const seen: unknown[] = [];
    const unlisten = await listen<string>("live-partial", (e) => seen.push(e.payload));
    bridge.emit("live-partial", "<b>hi</b>");
    unlisten();
    bridge.emit("live-partial", "later");
    expect(seen).toEqual(["<b>hi</b>"]);
  });

  it("reports the shell's facts, the origin without a trailing slash", () => {
    installMockBridge({ platform: "linux", arch: "aarch64", siteOrigin: "https://example.test//" });
    expect([osPlatform(), osArch(), siteOrigin()]).toEqual(["linux", "aarch64", "https://example.test"]);
  });
});

describe("without a bridge", () => {
  it("rejects commands with one string and listens to nothing", async () => {
    await expect(invoke("get_hotkey")).rejects.toBe(NO_BRIDGE_ERROR);
    const unlisten = await listen("audio-level", () => {});
    expect(() => unlisten()).not.toThrow();
  });

  it.each([
    { platform: "Linux x86_64", ua: "", os: "linux" },
    { platform: "MacIntel", ua: "", os: "macos" },
    { platform: "Win32", ua: "", os: "windows" },
    { platform: "", ua: "Mozilla/5.0 (X11; Linux x86_64)", os: "linux" },
  ])("guesses $os from the navigator ($platform$ua)", ({ platform, ua, os }) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(ua);
    expect(osPlatform()).toBe(os);
  });

  it("falls back to the maker's site and an unknown architecture", () => {
    expect(siteOrigin()).toBe(DEFAULT_SITE_ORIGIN);
    expect(osArch()).toBe("unknown");
  });
});
