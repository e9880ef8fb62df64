import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { OrbMeter, drawOrbFrame } from "../../../src/shared/OrbMeter";
import { advanceOrb, createOrbAnimation, orbGeometry } from "../../../src/shared/orbMeterModel";

// Animation frames run when the test says.
let queued = new Map<number, FrameRequestCallback>();
let nextHandle = 1;
let frameTime = 0;

function runFrame(ms = 16) {
  frameTime += ms;
  const callbacks = [...queued.values()];
  queued = new Map();
  for (const cb of callbacks) cb(frameTime);
}

function fakeContext() {
  const gradient = { addColorStop: vi.fn() };
  const ctx = {
    /** the stroke style of each stroke, in order */
    strokes: [] as string[],
    setTransform: vi.fn(),
    clearRect: vi.fn(),
    save: vi.fn(),
    restore: vi.fn(),
    beginPath: vi.fn(),
    moveTo: vi.fn(),
    lineTo: vi.fn(),
    arc: vi.fn(),
    stroke: vi.fn(() => ctx.strokes.push(String(ctx.strokeStyle))),
    fill: vi.fn(),
    clip: vi.fn(),
    createRadialGradient: vi.fn(() => gradient),
    globalCompositeOperation: "source-over",
    lineWidth: 1,
    lineCap: "butt",
    strokeStyle: "",
    fillStyle: "" as unknown,
  };
  return ctx;
}

function setHidden(hidden: boolean) {
  vi.spyOn(document, "hidden", "get").mockReturnValue(hidden);
  document.dispatchEvent(new Event("visibilitychange"));
}

beforeEach(() => {
  queued = new Map();
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => {
    const handle = nextHandle++;
    queued.set(handle, cb);
    return handle;
  });
  vi.stubGlobal("cancelAnimationFrame", (handle: number) => queued.delete(handle));
  vi.spyOn(performance, "now").mockImplementation(() => frameTime);
});

afterEach(() => cleanup());

describe("OrbMeter", () => {
  it("is a size x size canvas hidden from assistive technology", () => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    const { container } = render(<OrbMeter level={0} state="idle" size={48} />);
    const canvas = container.querySelector("canvas")!;
    expect(canvas.getAttribute("aria-hidden")).toBe("true");
    expect([canvas.style.width, canvas.style.height]).toEqual(["48px", "48px"]);
  });

  it("draws nothing and runs no frame loop without a 2D context", () => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    render(<OrbMeter level={0.5} state="recording" />);
    expect(queued.size).toBe(0);
  });

  it("scales to the device pixels, draws each frame and stops while hidden and on unmount", () => {
    const ctx = fakeContext();
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(ctx as unknown as CanvasRenderingContext2D);
    vi.stubGlobal("devicePixelRatio", 2);
    const { container, unmount, rerender } = render(<OrbMeter level={0} state="recording" size={30} />);
    const canvas = container.querySelector("canvas")!;
    expect([canvas.width, canvas.height]).toEqual([60, 60]);
    expect(ctx.setTransform).toHaveBeenCalledWith(2, 0, 0, 2, 0, 0);

    act(() => runFrame());
    expect(ctx.clearRect).toHaveBeenCalledTimes(1);
    // Props are read afresh each frame: the new state's main hue reaches the ticks.
    expect(ctx.strokes[0]).toMatch(/^hsla\(6,92%/);
    rerender(<OrbMeter level={0} state="processing" size={30} />);
    ctx.strokes.length = 0;
    act(() => runFrame());
    expect(ctx.clearRect).toHaveBeenCalledTimes(2);
    expect(ctx.strokes[0]).toMatch(/^hsla\(258,92%/);

    act(() => setHidden(true));
    expect(queued.size).toBe(0);
    act(() => setHidden(false));
    expect(queued.size).toBe(1);
    act(() => runFrame(5000));
    expect(ctx.clearRect).toHaveBeenCalledTimes(3);

    unmount();
    expect(queued.size).toBe(0);
  });
});

describe("OrbMeter at rest", () => {
  it("draws one frame and stands still while resting, and runs again when woken", () => {
    const ctx = fakeContext();
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(ctx as unknown as CanvasRenderingContext2D);
    const { rerender } = render(<OrbMeter level={0} state="transcribing" size={30} resting />);
    act(() => runFrame());
    expect(ctx.clearRect).toHaveBeenCalledTimes(1);
    expect(queued.size).toBe(0);

    rerender(<OrbMeter level={0} state="transcribing" size={30} resting={false} />);
    expect(queued.size).toBe(1);
    act(() => runFrame());
    act(() => runFrame());
    expect(ctx.clearRect).toHaveBeenCalledTimes(3);
    rerender(<OrbMeter level={0} state="transcribing" size={30} resting />);
    act(() => runFrame());
    expect(queued.size).toBe(0);
  });
});

describe("drawOrbFrame", () => {
  it("strokes one line per tick, one circle per ripple and fills the core", () => {
    const ctx = fakeContext();
    const geom = orbGeometry(40, false);
    const anim = createOrbAnimation("recording", 0);
    const frame = advanceOrb(anim, geom, { level: 0, state: "transcribing" }, 16)!;
    drawOrbFrame(ctx as unknown as CanvasRenderingContext2D, geom, frame);
    expect(ctx.lineTo).toHaveBeenCalledTimes(36);
    // ripples + core + clip + two glows + rim circle + rim arc
    expect(ctx.arc).toHaveBeenCalledTimes(frame.ripples.length + 1 + 1 + 2 + 2);
    expect(ctx.createRadialGradient).toHaveBeenCalledWith(20, 20 - 0.15 * frame.core.radius, 0, 20, 20, frame.core.radius);
    expect(ctx.arc).toHaveBeenLastCalledWith(20, 20, frame.core.radius - 1, -2.4, -0.7);
  });
});
