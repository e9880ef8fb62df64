import { act, cleanup, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useHitRect, useIdleRest, usePulse } from "../../../src/pill/pillHooks";
import { IDLE_REST_MS } from "../../../src/pill/pillModel";
import { installMockBridge, settle } from "../support/mockBridge";

// Frames and size changes happen when the test says.
let frames = new Map<number, FrameRequestCallback>();
let nextFrame = 1;
let observers: { callback: ResizeObserverCallback; observed: Element[]; disconnected: boolean }[] = [];

function runFrame() {
  const due = [...frames.values()];
  frames = new Map();
  for (const callback of due) callback(performance.now());
}
function resize() {
  for (const o of observers) if (!o.disconnected) o.callback([], o as unknown as ResizeObserver);
}

beforeEach(() => {
  frames = new Map();
  observers = [];
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => {
    frames.set(nextFrame, cb);
    return nextFrame++;
  });
  vi.stubGlobal("cancelAnimationFrame", (handle: number) => frames.delete(handle));
  vi.stubGlobal(
    "ResizeObserver",
    class {
      entry: (typeof observers)[number];
      constructor(callback: ResizeObserverCallback) {
        this.entry = { callback, observed: [], disconnected: false };
        observers.push(this.entry);
      }
      observe(element: Element) {
        this.entry.observed.push(element);
      }
      disconnect() {
        this.entry.disconnected = true;
      }
    },
  );
});
afterEach(() => cleanup());

let box = { left: 80, top: 8, width: 140, height: 32 };

function Capsule() {
  const ref = useRef<HTMLDivElement>(null);
  useHitRect(ref);
  return <div ref={ref} data-capsule="" />;
}

function mount() {
  const bridge = installMockBridge();
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(
    () => ({ ...box, x: box.left, y: box.top, right: box.left + box.width, bottom: box.top + box.height }) as DOMRect,
  );
  const view = render(<Capsule />);
  return { bridge, ...view };
}

const reports = (bridge: ReturnType<typeof installMockBridge>) => bridge.callsOf("set_pill_hit_rect").map((c) => c.args);

describe("the hit rectangle", () => {
  it("is reported at mount on the next frame, and after each size change at most once per frame", async () => {
    box = { left: 80, top: 8, width: 140, height: 32 };
    const { bridge, container } = mount();
    expect(observers).toHaveLength(1);
    expect(observers[0].observed).toEqual([container.querySelector("[data-capsule]")]);
    expect(reports(bridge)).toEqual([]);
    runFrame();
    expect(reports(bridge)).toEqual([{ x: 80, y: 8, w: 140, h: 32 }]);

    // No change, no report.
    runFrame();
    expect(reports(bridge)).toHaveLength(1);

    // Three changes within one frame: one report of where the capsule is then.
    box = { left: 94, top: 8, width: 112, height: 32 };
    resize();
    box = { left: 60, top: 8, width: 180, height: 32 };
    resize();
    box = { left: 30, top: 8, width: 240, height: 32 };
    resize();
    expect(frames.size).toBe(1);
    runFrame();
    expect(reports(bridge)).toEqual([
      { x: 80, y: 8, w: 140, h: 32 },
      { x: 30, y: 8, w: 240, h: 32 },
    ]);
  });

  it("stops observing and drops a pending report at unmount", () => {
    const { bridge, unmount } = mount();
    resize();
    expect(frames.size).toBe(1);
    unmount();
    expect(frames.size).toBe(0);
    expect(observers[0].disconnected).toBe(true);
    runFrame();
    expect(reports(bridge)).toEqual([]);
  });

  it("ignores a refused report and goes on reporting", async () => {
    const { bridge } = mount();
    bridge.reject("set_pill_hit_rect", "no pill window");
    runFrame();
    await act(() => settle());
    resize();
    runFrame();
    await act(() => settle());
    expect(reports(bridge)).toHaveLength(2);
  });
});

describe("the idle pulses", () => {
  // A pulse of 1 s at 10 frames a second, painting its phases into a list.
  const PERIOD = 1000;
  let phases: number[] = [];

  function Pulse({ resting }: { resting: boolean }) {
    const ref = useRef<HTMLSpanElement>(null);
    usePulse(ref, PERIOD, 10, (_element, phase) => phases.push(Math.round(phase * 100) / 100), resting);
    return <span ref={ref} />;
  }

  beforeEach(() => {
    phases = [];
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
  });
  afterEach(() => vi.useRealTimers());

  const pass = (ms: number) => act(() => vi.advanceTimersByTime(ms));

  it("paints a frame every 100 ms, finishes its cycle when told to rest, and stops on its rest pose", () => {
    const { rerender } = render(<Pulse resting={false} />);
    pass(350);
    expect(phases).toEqual([0, 0.1, 0.2, 0.3]);

    rerender(<Pulse resting={true} />);
    pass(2000);
    // The cycle runs to its end, then phase 0 once: no jump, then nothing.
    expect(phases).toEqual([0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("goes on without a break when woken before its cycle ends, and starts from its rest pose after resting", () => {
    const { rerender } = render(<Pulse resting={false} />);
    pass(250);
    rerender(<Pulse resting={true} />);
    pass(300);
    rerender(<Pulse resting={false} />);
    pass(700);
    expect(phases).toEqual([0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0, 0.1, 0.2]);

    rerender(<Pulse resting={true} />);
    pass(1000);
    expect(phases.at(-1)).toBe(0);
    phases = [];
    rerender(<Pulse resting={false} />);
    pass(150);
    expect(phases).toEqual([0, 0.1]);
  });

  it("paints its rest pose when mounted at rest, and leaves no timer behind at unmount", () => {
    const first = render(<Pulse resting={true} />);
    pass(1000);
    expect(phases).toEqual([0]);
    first.unmount();
    const second = render(<Pulse resting={false} />);
    pass(250);
    second.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  function Rest({ idle, hovered, change }: { idle: boolean; hovered: boolean; change: string }) {
    return <span data-resting={String(useIdleRest(idle, hovered, change))} />;
  }
  const resting = (container: HTMLElement) => container.querySelector("[data-resting]")!.getAttribute("data-resting");

  it("rest after a while of idle, not while active or hovered, and wake on a change or the pointer", () => {
    const { container, rerender } = render(<Rest idle={true} hovered={false} change="a" />);
    pass(IDLE_REST_MS - 1);
    expect(resting(container)).toBe("false");
    pass(1);
    expect(resting(container)).toBe("true");

    rerender(<Rest idle={true} hovered={false} change="b" />);
    expect(resting(container)).toBe("false");
    pass(IDLE_REST_MS);
    expect(resting(container)).toBe("true");

    rerender(<Rest idle={true} hovered={true} change="b" />);
    expect(resting(container)).toBe("false");
    pass(3 * IDLE_REST_MS);
    expect(resting(container)).toBe("false");
    rerender(<Rest idle={true} hovered={false} change="b" />);
    pass(IDLE_REST_MS);
    expect(resting(container)).toBe("true");

    rerender(<Rest idle={false} hovered={false} change="c" />);
    pass(3 * IDLE_REST_MS);
    expect(resting(container)).toBe("false");
  });
});
