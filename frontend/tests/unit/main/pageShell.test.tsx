// index.html paints the loading tile before any script runs; the frame's
// first render must put the very same markup in its place (anything else is a
// visible jump on every start), and the page's own theme line must choose the
// stored theme before that first paint.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAccountStore } from "../../../src/lib/stores/accountStore";
import { App } from "../../../src/main/App";
import { installMockBridge, settle } from "../support/mockBridge";

const page = new DOMParser().parseFromString(
  readFileSync(resolve(import.meta.dirname, "../../../index.html"), "utf8"),
  "text/html",
);

// The page's first script: a classic one (it runs before the first paint),
// from the page's own files (the policy allows no inline script).
function themeLine(): string {
  const first = page.querySelector("head script")!;
  expect(first.getAttribute("src")).toBe("/theme.js");
  for (const waits of ["type", "async", "defer"]) expect(first.hasAttribute(waits)).toBe(false);
  return readFileSync(resolve(import.meta.dirname, "../../../public/theme.js"), "utf8");
}

beforeEach(() => {
  document.documentElement.className = "dark";
});

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe("the page's own first paint", () => {
  it("is the markup the frame renders first, while the account read runs", async () => {
    const bridge = installMockBridge();
    bridge.respond("get_user_token_status", () => new Promise(() => {}));
    useAccountStore.setState({ linked: false, isLoading: true, signedOut: false });
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    const { container } = render(<App />);
    await act(() => settle(20));
    const painted = page.getElementById("root")!.innerHTML;
    expect(painted).toContain('aria-label="Loading"');
    expect(container.innerHTML).toBe(painted);
  });

  it.each([
    ["light", "light"],
    ["dark", "dark"],
    [null, "dark"],
    ["sepia", "dark"],
  ])("with the stored theme %s starts with the class %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("tindlewick-theme", stored);
    new Function(themeLine())();
    expect(document.documentElement.className).toBe(expected);
  });

  it("starts dark when the storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    new Function(themeLine())();
    expect(document.documentElement.className).toBe("dark");
  });
});
