// The frame loop's contract with an animation: frames while the page is
// shown, none while it is hidden or the animation rests, and on every start
// after a pause a resume at the start's time, so the pause is not animated.
import { act, cleanup, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useCanvasLoop, type CanvasAnimation } from "../../../src/shared/useCanvasLoop";

let queued = new Map<number, FrameRequestCallback>();
let nextHandle = 1;
let clock = 0;

function runFrame(ms = 16) {
  clock += ms;
  const callbacks = [...queued.values()];
  queued = new Map();
  for (const cb of callbacks) cb(clock);
}

function setHidden(hidden: boolean) {
  vi.spyOn(document, "hidden", "get").mockReturnValue(hidden);
  document.dispatchEvent(new Event("visibilitychange"));
}

/** What the loop told the animation, in order. */
let calls: string[] = [];
let rest = false;
let wake: () => void = () => {};

/**
 * An animation that keeps time as ours do: each frame's step is the time
 * since the last frame or resume, at most 50 ms.
 */
function timeKeeper(): CanvasAnimation & { time: number } {
  let last = clock;
  const animation = {
    time: 0,
    frame(now: number) {
      animation.time += Math.min(50, now - last);
      last = now;
      calls.push(`frame ${now}`);
    },
    resume(now: number) {
      last = now;
      calls.push(`resume ${now}`);
    },
    resting: () => rest,
    wake: (now: number) => calls.push(`wake ${now}`),
  };
  return animation;
}

let animation: ReturnType<typeof timeKeeper>;

function Canvas() {
  const ref = useRef<HTMLCanvasElement>(null);
  wake = useCanvasLoop(ref, 10, 10, () => (animation = timeKeeper()));
  return <canvas ref={ref} />;
}

beforeEach(() => {
  queued = new Map();
  calls = [];
  rest = false;
  clock = 1000;
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => {
    queued.set(nextHandle, cb);
    return nextHandle++;
  });
  vi.stubGlobal("cancelAnimationFrame", (handle: number) => queued.delete(handle));
  vi.spyOn(performance, "now").mockImplementation(() => clock);
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({
    setTransform: vi.fn(),
  } as unknown as CanvasRenderingContext2D);
});
afterEach(() => cleanup());

describe("useCanvasLoop", () => {
  it("stops while the page is hidden and resumes without animating the time away", () => {
    render(<Canvas />);
    act(() => runFrame());
    act(() => runFrame());
    const before = animation.time;

    act(() => setHidden(true));
    expect(queued.size).toBe(0);
    clock += 5000;
    act(() => setHidden(false));
    act(() => runFrame());
    // One frame's step, not five seconds (nor the 50 ms cap).
    expect(animation.time - before).toBe(16);
    expect(calls.slice(-3)).toEqual([`wake 6032`, `resume 6032`, `frame 6048`]);
  });

  it("stops on the frame that rests, and only a wake starts it again, from the wake's time", () => {
    render(<Canvas />);
    act(() => runFrame());
    rest = true;
    act(() => runFrame());
    expect(queued.size).toBe(0);
    const framesAtRest = calls.filter((c) => c.startsWith("frame")).length;
    clock += 60_000;
    act(() => runFrame());
    expect(calls.filter((c) => c.startsWith("frame")).length).toBe(framesAtRest);

    const before = animation.time;
    rest = false;
    act(() => wake());
    expect(queued.size).toBe(1);
    act(() => runFrame());
    expect(animation.time - before).toBe(16);
  });

  it("tells a running animation of a wake without restarting its clock", () => {
    render(<Canvas />);
    act(() => runFrame());
    calls = [];
    act(() => wake());
    act(() => runFrame());
    expect(calls).toEqual([`wake 1016`, `frame 1032`]);
    expect(queued.size).toBe(1);
  });

  it("wakes a resting animation when the page is shown again, and runs nothing after unmount", () => {
    const { unmount } = render(<Canvas />);
    rest = true;
    act(() => runFrame());
    act(() => setHidden(true));
    rest = false;
    act(() => setHidden(false));
    expect(queued.size).toBe(1);
    unmount();
    expect(queued.size).toBe(0);
    act(() => wake());
    expect(queued.size).toBe(0);
  });
});
