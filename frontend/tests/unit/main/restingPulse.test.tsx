// The main window's endless motion comes to rest: the marks that pulse while
// the window waits on the user (the newest release's dot, the streaming
// indicator, the first-run flow's waits) and the empty History's orb run for
// a while, then stand still on their full look, and wake on a change. A pulse
// the page kept painting cost the web process a fifth of a core.
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useDictationStore } from "../../../src/lib/stores/dictationStore";
import { RESTING_PULSE_MS, RestingPulse } from "../../../src/main/components/RestingPulse";
import { HotkeyStep, type HotkeyCapture } from "../../../src/main/onboarding/steps/HotkeyStep";
import { TryItStep } from "../../../src/main/onboarding/steps/TryItStep";
import { TRY_IT_START } from "../../../src/main/onboarding/onboardingModel";
import { GeneralTab } from "../../../src/main/settings/GeneralTab";
import { HistoryView } from "../../../src/main/views/HistoryView";
import { WhatsNewView } from "../../../src/main/views/WhatsNewView";
import { IDLE_REST_MS } from "../../../src/shared/restingMotion";
import { installMockBridge, settle } from "../support/mockBridge";

const pass = (ms: number) => act(() => vi.advanceTimersByTime(ms));

/** The mark's opacity every 100 ms for `ms`, as painted (an unpainted mark shows fully). */
function watch(mark: () => HTMLElement | null, ms: number): number[] {
  const seen: number[] = [];
  for (let at = 0; at < ms; at += 100) {
    pass(100);
    const opacity = mark()?.style.opacity ?? "";
    seen.push(opacity === "" ? 1 : Number(opacity));
  }
  return seen;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "performance"] });
  installMockBridge({ siteOrigin: "https://site.test" });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe("a resting pulse", () => {
  const mark = () => document.querySelector<HTMLElement>("[data-mark]");

  it("fades to half and back while awake, rests on its full look with nothing left running, and wakes on a change", () => {
    const { rerender } = render(<RestingPulse data-mark="" wake="a" />);
    const awake = watch(mark, RESTING_PULSE_MS);
    expect(Math.min(...awake)).toBeCloseTo(0.5, 1);
    expect(awake.at(-1)).toBeCloseTo(1, 1);

    // The rest comes after a while and at the end of a cycle: no jump.
    watch(mark, IDLE_REST_MS);
    expect(mark()?.style.opacity).toBe("1");
    expect(vi.getTimerCount()).toBe(0);
    expect(new Set(watch(mark, 10_000))).toEqual(new Set([1]));

    rerender(<RestingPulse data-mark="" wake="b" />);
    expect(Math.min(...watch(mark, RESTING_PULSE_MS))).toBeLessThan(0.6);
    watch(mark, IDLE_REST_MS + RESTING_PULSE_MS);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("stands still on its full look when not pulsing, and for a user who asked for less motion", () => {
    const { unmount } = render(<RestingPulse data-mark="" pulsing={false} />);
    expect(new Set(watch(mark, RESTING_PULSE_MS))).toEqual(new Set([1]));
    expect(vi.getTimerCount()).toBe(0);
    unmount();

    vi.stubGlobal("matchMedia", (query: string) => ({ matches: query.includes("reduce") }));
    render(<RestingPulse data-mark="" />);
    expect(new Set(watch(mark, RESTING_PULSE_MS))).toEqual(new Set([1]));
  });
});

const capture = (captured: string): HotkeyCapture => ({
  capturing: true,
  captured,
  error: "",
  begin: () => {},
  cancel: () => {},
  save: async () => true,
});

const CHANGELOG = {
  latest_date: "2025-03-18",
  entries: [
    { date: "2025-03-18", version: "0.6.18", summary: "Faster start", body: "- quicker", type: "Desktop", types: ["desktop"] },
    { date: "2025-03-01", version: "0.6.17", summary: "Older", body: "- older", type: "Desktop", types: ["desktop"] },
  ],
};

describe("the marks the main window rests on", () => {
  it.each<{ name: string; mount: () => Promise<unknown>; mark: string }>([
    {
      name: "What's New: the newest release's dot",
      mount: async () => {
        vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify(CHANGELOG), { status: 200 })));
        render(<WhatsNewView sinceVersion={null} onLatestDateResolved={() => {}} />);
        await act(() => settle(20));
      },
      mark: '[data-dot="latest"]',
    },
    {
      name: "Settings › General: the streaming indicator",
      mount: async () => {
        localStorage.setItem("tw_streamer_mode", "1");
        render(<GeneralTab theme="dark" onToggleTheme={() => {}} autoPaste onToggleAutoPaste={() => {}} />);
        await act(() => settle(20));
      },
      mark: '[aria-pressed="true"] > span[aria-hidden="true"]',
    },
    {
      name: "onboarding: waiting for the first dictation",
      mount: async () => {
        const tryIt = { ...TRY_IT_START, idleHint: false, clearFailure: () => {} };
        render(<TryItStep hotkey="Ctrl+Shift+Space" mode="toggle" tryIt={tryIt} onSkip={() => {}} />);
      },
      mark: '[aria-live="polite"] span[aria-hidden="true"]',
    },
    {
      name: "onboarding: waiting for a hotkey",
      mount: async () => {
        render(<HotkeyStep hotkey="Ctrl+Shift+Space" capture={capture("")} mode="toggle" onMode={() => {}} />);
      },
      mark: '[aria-live="polite"] > span[aria-hidden="true"]',
    },
  ])("$name pulses, then stands still on its full look", async ({ mount, mark }) => {
    await mount();
    const element = () => document.querySelector<HTMLElement>(mark);
    expect(element()).not.toBeNull();
    // No endless animation of the style sheet anywhere on the screen.
    expect(document.querySelector('[class*="animate-"]')).toBeNull();

    expect(Math.min(...watch(element, RESTING_PULSE_MS))).toBeLessThan(0.6);
    watch(element, IDLE_REST_MS + RESTING_PULSE_MS);
    expect(new Set(watch(element, 10_000))).toEqual(new Set([1]));
  });

  it("a key pressed while the hotkey is awaited wakes its mark", () => {
    const { rerender } = render(
      <HotkeyStep hotkey="Ctrl+Shift+Space" capture={capture("")} mode="toggle" onMode={() => {}} />,
    );
    const element = () => document.querySelector<HTMLElement>('[aria-live="polite"] > span[aria-hidden="true"]');
    watch(element, IDLE_REST_MS + RESTING_PULSE_MS);
    rerender(<HotkeyStep hotkey="Ctrl+Shift+Space" capture={capture("Ctrl + K")} mode="toggle" onMode={() => {}} />);
    expect(Math.min(...watch(element, RESTING_PULSE_MS))).toBeLessThan(0.6);
  });
});

describe("the empty History's orb", () => {
  let frames = new Map<number, FrameRequestCallback>();
  let nextFrame = 1;

  beforeEach(() => {
    frames = new Map();
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => {
      frames.set(nextFrame, cb);
      return nextFrame++;
    });
    vi.stubGlobal("cancelAnimationFrame", (handle: number) => frames.delete(handle));
    const ctx = new Proxy({}, { get: (_t, key) => (key === "createRadialGradient" ? () => ({ addColorStop() {} }) : () => {}) });
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(ctx as CanvasRenderingContext2D);
    useDictationStore.setState({ transcriptHistory: [], lastResult: null });
  });

  /** Runs the frames due every 100 ms for `ms`; how many ran. */
  function runFrames(ms: number): number {
    let ran = 0;
    for (let at = 0; at < ms; at += 100) {
      pass(100);
      const due = [...frames.values()];
      frames = new Map();
      for (const frame of due) frame(performance.now());
      ran += due.length;
    }
    return ran;
  }

  it("runs its frames a while after the view opens, then asks for none", () => {
    render(<HistoryView />);
    expect(runFrames(1000)).toBeGreaterThan(0);
    runFrames(IDLE_REST_MS);
    expect(runFrames(10_000)).toBe(0);
  });
});
