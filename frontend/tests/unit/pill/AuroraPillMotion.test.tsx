// The capsule's springs on real animation frames. jsdom runs its frames on
// its own intervals, so nothing here fakes setInterval (a file that did would
// stop the frames for every later test in it); the press's 200 ms runs on the
// fake clock.
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { afterEach, beforeAll, beforeEach, expect, it, vi } from "vitest";
import { AuroraPill } from "../../../src/pill/AuroraPill";
import { installMockBridge, settle, type MockBridge } from "../support/mockBridge";

const realSetTimeout = globalThis.setTimeout;
const frames = (ms = 100) => act(() => new Promise<void>((resolve) => realSetTimeout(resolve, ms)));

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function mount() {
  const bridge = installMockBridge();
  bridge.respond("get_pill_idle_style", "wordmark");
  const { container } = render(<AuroraPill cues={{ play: async () => true }} />);
  await act(() => settle());
  return {
    bridge,
    capsule: container.querySelector<HTMLElement>("[data-pill-state]")!,
    face: container.querySelector<HTMLElement>("[data-pill-face]")!,
  };
}

async function emit(bridge: MockBridge, event: string, payload: unknown = null) {
  await act(async () => {
    bridge.emit(event, payload);
    await settle();
  });
  await frames();
}

it("grows and shrinks the capsule with the state", async () => {
  const { bridge, capsule } = await mount();
  expect(capsule.style.width).toBe("140px");
  const steps: [string, unknown, string][] = [
    ["recording-started", null, "112px"],
    ["live-partial", { committed: "Hello", tail: "there", tail_glued: false }, "240px"],
    ["recording-stopped", 1, "240px"],
    ["live-partial", { committed: "", tail: "", tail_glued: false }, "44px"],
    ["transcription-complete", {}, "44px"],
    ["pill-idle-style-changed", "orb", "44px"],
    ["pipeline-error", "Dictation failed: x", "240px"],
  ];
  for (const [event, payload, width] of steps) {
    await emit(bridge, event, payload);
    expect(capsule.style.width, event).toBe(width);
  }
  await emit(bridge, "update-status", { status: "ready", version: "2.0.0", notes: "", beta: false });
  expect(capsule.style.width).toBe("240px");
  fireEvent.click(capsule.querySelector<HTMLElement>('[aria-label="Dismiss"]')!);
  await frames();
  // Idle with an update that has just become ready: the label's width.
  expect(capsule.style.width).toBe("158px");
});

it("shows the press for 200 ms on the face, never on the box whose rectangle is reported", async () => {
  const { capsule, face } = await mount();
  fireEvent.mouseDown(capsule, { button: 0 });
  await frames();
  expect(face.style.boxShadow).toBe("0 6px 32px rgba(0,0,0,0.75), 0 0 18px #06b6d455, inset 0 0 0 1.5px #f9731699");
  expect(face.style.transform).toContain("scale(1.04)");
  expect(capsule.style.transform).toBe("");
  await act(async () => vi.advanceTimersByTime(199));
  await frames();
  expect(face.style.transform).toContain("scale(1.04)");
  await act(async () => vi.advanceTimersByTime(1));
  await frames();
  expect(face.style.boxShadow).toBe("0 3px 20px rgba(0,0,0,0.6), 0 0 10px #06b6d440, inset 0 0 0 1.5px #f9731680");
  expect(face.style.transform).toBe("none");
});
