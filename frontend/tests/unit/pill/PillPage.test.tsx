import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { PillPage, readPillVariant } from "../../../src/pill/PillPage";
import { installMockBridge, settle, type MockBridge } from "../support/mockBridge";

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the pill page", () => {
  it.each<[string, (() => void) | null, string]>([
    ["v1", () => localStorage.setItem("tw_pill_variant", "v1"), "v1"],
    ["v2", () => localStorage.setItem("tw_pill_variant", "v2"), "aurora"],
    ["aurora", () => localStorage.setItem("tw_pill_variant", "aurora"), "aurora"],
    ["nothing stored", null, "aurora"],
    [
      "storage that throws",
      () =>
        vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
          throw new Error("SecurityError");
        }),
      "aurora",
    ],
  ])("a stored %s chooses %s", (_name, arrange, variant) => {
    arrange?.();
    expect(readPillVariant()).toBe(variant);
  });

  it("lays the pill out at the top centre of a transparent container over the whole window", () => {
    installMockBridge();
    const { container } = render(<PillPage variant="aurora" />);
    const page = container.firstElementChild as HTMLElement;
    expect(page.className.split(" ")).toEqual(
      expect.arrayContaining(["h-screen", "w-screen", "flex", "items-start", "justify-center", "pt-2"]),
    );
    expect(page.querySelector("[data-pill-state]")).not.toBeNull();
  });
});

describe("the legacy bar", () => {
  async function mountLegacy() {
    const bridge = installMockBridge();
    const audio = vi.fn();
    vi.stubGlobal("AudioContext", audio);
    const { container } = render(<PillPage variant="v1" />);
    await act(() => settle());
    const bar = container.querySelector<HTMLElement>("[data-pill-state]")!;
    return { bridge, audio, bar };
  }
  async function emit(bridge: MockBridge, event: string, payload: unknown = null) {
    await act(async () => {
      bridge.emit(event, payload);
      await settle();
    });
  }

  it("follows a dictation with its bars, words and timer, and never controls visibility or plays sound", async () => {
    const { bridge, audio, bar } = await mountLegacy();
    expect(bar.style.width).toBe("114px");
    expect(bar.textContent).toContain("Tindlewick");

    await emit(bridge, "recording-started");
    expect(bar.dataset.pillState).toBe("recording");
    expect(bar.style.width).toBe("168px");
    for (const level of [0.03, 1, 0]) await emit(bridge, "audio-level", level);
    const bars = [...bar.querySelectorAll<HTMLElement>("[data-legacy-bars] > span")];
    expect(bars).toHaveLength(16);
    expect(bars.slice(13).map((b) => b.style.height)).toEqual(["6.6px", "11px", "2px"]);
    expect(bars[14].style.boxShadow).toBe("0 0 4px rgb(255, 199, 0)");
    await act(async () => {
      vi.advanceTimersByTime(3_000);
      await settle();
    });
    expect(bar.textContent).toContain("00:03");

    await emit(bridge, "recording-stopped", 1);
    expect(bar.textContent).toContain("Transcribing…");
    await emit(bridge, "processing-started");
    expect(bar.textContent).toContain("Processing…");
    await emit(bridge, "processing-complete", {});
    expect(bar.dataset.pillState).toBe("idle");
    expect(bar.style.width).toBe("114px");

    // Events of the default pill only do nothing here.
    await emit(bridge, "pipeline-error", "Dictation failed: x");
    await emit(bridge, "live-partial", { committed: "<b>x</b>", tail: "", tail_glued: false });
    expect(bar.dataset.pillState).toBe("idle");
    expect(bar.textContent).not.toContain("<b>x</b>");

    const asked = bridge.calls.map((c) => c.cmd);
    expect(asked).not.toContain("set_pill_visible");
    expect(asked).not.toContain("get_sound_cues");
    expect(asked).not.toContain("get_update_status");
    expect(audio).not.toHaveBeenCalled();
  });

  it("moves the window from a dragged press and asks for the menu", async () => {
    const { bridge, bar } = await mountLegacy();
    fireEvent.mouseDown(bar, { button: 0, screenX: 10, screenY: 10 });
    fireEvent.mouseMove(window, { buttons: 1, screenX: 30, screenY: 10 });
    fireEvent.contextMenu(bar);
    await act(() => settle());
    expect(bridge.callsOf("plugin:window|start_dragging")).toHaveLength(1);
    expect(bridge.callsOf("pill_context_menu")).toHaveLength(1);
  });
});
