import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  STREAMER_LOCK_HASH,
  canToggleStreamerMode,
  fnv1aHex,
  isStreamerModeOn,
  maskEmail,
  maskName,
  setStreamerMode,
  useStreamerMode,
} from "../../../src/lib/streamerMode";
import { throwingStorage } from "../support/memoryStorage";

afterEach(() => cleanup());

// An address whose hash is the lock value (found for these tests), and others.
const STREAMER = "streamer.aks535h@example.com";
const OTHER = "someone@example.com";

describe("fnv1aHex", () => {
  it.each([
    ["", "811c9dc5"],
    ["a", "e40c292c"],
    ["foobar", "bf9cf968"],
    ["FooBar", "bf9cf968"],
    ["Tindlewick", "8a6b48e1"],
    ["ÄÖü", "ec972619"],
    // One code point outside the basic plane: two UTF-16 code units.
    ["😀", "cb31c4b8"],
    [STREAMER, STREAMER_LOCK_HASH],
    [STREAMER.toUpperCase(), STREAMER_LOCK_HASH],
  ])("%j gives %s", (text, hash) => {
    expect(fnv1aHex(text)).toBe(hash);
  });

  it("always writes eight lower-case hexadecimal digits", () => {
    for (const text of ["x", "yy", "zzz", "address@example.com", "0"]) expect(fnv1aHex(text)).toMatch(/^[0-9a-f]{8}$/);
  });
});

describe("maskEmail and maskName", () => {
  it.each([
    { address: OTHER, masking: false, shown: OTHER },
    { address: STREAMER, masking: false, shown: STREAMER },
    { address: OTHER, masking: true, shown: "user@***" },
    { address: STREAMER, masking: true, shown: "Tindlewick" },
    { address: STREAMER.toUpperCase(), masking: true, shown: "Tindlewick" },
    { address: "", masking: true, shown: "" },
    { address: null, masking: true, shown: "" },
    { address: undefined, masking: false, shown: "" },
  ])("maskEmail($address, $masking) is $shown", ({ address, masking, shown }) => {
    expect(maskEmail(address, masking)).toBe(shown);
  });

  it.each([
    { name: "Ada", masking: false, shown: "Ada" },
    { name: "Ada", masking: true, shown: "Tindlewick" },
    { name: "", masking: true, shown: "" },
    { name: null, masking: true, shown: "" },
    { name: null, masking: false, shown: "" },
  ])("maskName($name, $masking) is $shown", ({ name, masking, shown }) => {
    expect(maskName(name, masking)).toBe(shown);
  });
});

describe("setStreamerMode", () => {
  it("stores 1 or removes the key, then tells the page", () => {
    const heard = vi.fn();
    window.addEventListener("tw-streamer-changed", heard);
    try {
      expect(setStreamerMode(true)).toBe(true);
      expect(localStorage.getItem("tw_streamer_mode")).toBe("1");
      expect(isStreamerModeOn()).toBe(true);
      expect(setStreamerMode(false)).toBe(true);
      expect(localStorage.getItem("tw_streamer_mode")).toBeNull();
      expect(isStreamerModeOn()).toBe(false);
      expect(heard).toHaveBeenCalledTimes(2);
    } finally {
      window.removeEventListener("tw-streamer-changed", heard);
    }
  });

  it("changes nothing and tells nobody when storage refuses", () => {
    const heard = vi.fn();
    window.addEventListener("tw-streamer-changed", heard);
    vi.spyOn(window, "localStorage", "get").mockReturnValue(throwingStorage());
    try {
      expect(setStreamerMode(true)).toBe(false);
      expect(setStreamerMode(false)).toBe(false);
      expect(isStreamerModeOn()).toBe(false);
      expect(heard).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener("tw-streamer-changed", heard);
    }
  });
});

function press(key: string, mods: { ctrl?: boolean; shift?: boolean } = {}) {
  const event = new KeyboardEvent("keydown", {
    key,
    ctrlKey: mods.ctrl ?? false,
    shiftKey: mods.shift ?? false,
    bubbles: true,
    cancelable: true,
  });
  act(() => {
    window.dispatchEvent(event);
  });
  return event;
}

describe("useStreamerMode", () => {
  it.each([
    { address: STREAMER, canToggle: true },
    { address: STREAMER.toUpperCase(), canToggle: true },
    { address: OTHER, canToggle: false },
    { address: "", canToggle: false },
    { address: null, canToggle: false },
  ])("offers the switch to $address: $canToggle", ({ address, canToggle }) => {
    const { result } = renderHook(() => useStreamerMode(address));
    expect(result.current.canToggle).toBe(canToggle);
  });

  it("toggles the stored flag and follows it", () => {
    const { result } = renderHook(() => useStreamerMode(STREAMER));
    expect(result.current.enabled).toBe(false);
    act(() => result.current.toggle());
    expect(result.current.enabled).toBe(true);
    expect(localStorage.getItem("tw_streamer_mode")).toBe("1");
    act(() => result.current.toggle());
    expect(result.current.enabled).toBe(false);
    expect(localStorage.getItem("tw_streamer_mode")).toBeNull();
  });

  it.each([
    { key: "S", ctrl: true, shift: true, toggles: true },
    { key: "s", ctrl: true, shift: true, toggles: true },
    { key: "S", ctrl: false, shift: true, toggles: false },
    { key: "s", ctrl: true, shift: false, toggles: false },
    { key: "d", ctrl: true, shift: true, toggles: false },
  ])("key $key with ctrl $ctrl and shift $shift toggles: $toggles", ({ key, ctrl, shift, toggles }) => {
    const { result } = renderHook(() => useStreamerMode(STREAMER));
    const event = press(key, { ctrl, shift });
    expect(result.current.enabled).toBe(toggles);
    expect(event.defaultPrevented).toBe(toggles);
  });

  it.each([
    { address: STREAMER, enabled: false, canToggle: true },
    { address: STREAMER, enabled: true, canToggle: true },
    { address: OTHER, enabled: false, canToggle: false },
    // The flag outlives the session; the address that unlocks the switch does not.
    { address: OTHER, enabled: true, canToggle: true },
    { address: null, enabled: true, canToggle: true },
    { address: null, enabled: false, canToggle: false },
  ])("offers the switch to $address with the mode on $enabled: $canToggle", ({ address, enabled, canToggle }) => {
    expect(canToggleStreamerMode(address, enabled)).toBe(canToggle);
    if (enabled) localStorage.setItem("tw_streamer_mode", "1");
    const { result } = renderHook(() => useStreamerMode(address));
    expect(result.current.canToggle).toBe(canToggle);
  });

  it.each([{ address: OTHER }, { address: null }])(
    "lets $address turn the stored flag off with Ctrl+Shift+S, but not on again",
    ({ address }) => {
      localStorage.setItem("tw_streamer_mode", "1");
      const { result } = renderHook(() => useStreamerMode(address));
      expect(result.current.enabled).toBe(true);
      const off = press("S", { ctrl: true, shift: true });
      expect(off.defaultPrevented).toBe(true);
      expect(result.current.enabled).toBe(false);
      expect(localStorage.getItem("tw_streamer_mode")).toBeNull();
      const again = press("S", { ctrl: true, shift: true });
      expect(again.defaultPrevented).toBe(false);
      expect(result.current.enabled).toBe(false);
    },
  );

  it("toggles once per press while the frame and the Settings card both listen", () => {
    const frame = renderHook(() => useStreamerMode(STREAMER));
    renderHook(() => useStreamerMode(STREAMER));
    press("S", { ctrl: true, shift: true });
    expect(frame.result.current.enabled).toBe(true);
    press("S", { ctrl: true, shift: true });
    expect(frame.result.current.enabled).toBe(false);
  });

  it("stops listening for the shortcut once unmounted", () => {
    const { unmount } = renderHook(() => useStreamerMode(STREAMER));
    unmount();
    press("S", { ctrl: true, shift: true });
    expect(localStorage.getItem("tw_streamer_mode")).toBeNull();
  });

  it("follows a change made in the other window", () => {
    const { result } = renderHook(() => useStreamerMode(OTHER));
    expect(result.current.enabled).toBe(false);
    localStorage.setItem("tw_streamer_mode", "1");
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "tw_streamer_mode", newValue: "1" }));
    });
    expect(result.current.enabled).toBe(true);
    localStorage.removeItem("tw_streamer_mode");
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: null }));
    });
    expect(result.current.enabled).toBe(false);
  });
});
