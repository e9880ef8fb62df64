import { act, cleanup, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useHitRect } from "../../../src/pill/pillHooks";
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
