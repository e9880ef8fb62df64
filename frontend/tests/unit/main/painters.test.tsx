// The record orb's and the strip wave's painting on a recording fake
// context, the orb's own level subscription, and its rest.
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { drawWaveFrame } from "../../../src/main/strip/StripWave";
import { advanceWave, createWaveAnimation } from "../../../src/main/strip/stripWaveModel";
import { RecordOrb, drawRecordOrb } from "../../../src/main/views/record/RecordOrb";
import { REST_AFTER_MS, advanceOrb, createOrbAnimation } from "../../../src/main/views/record/recordOrbModel";
import type { PaintContext } from "../../../src/shared/canvasPaint";
import { installMockBridge, settle } from "../support/mockBridge";

function fakeContext() {
  const gradient = { addColorStop: vi.fn() };
  const ctx = {
    strokes: [] as Array<{ style: string; width: number; composite: string }>,
    fills: 0,
    setTransform: vi.fn(),
    clearRect: vi.fn(),
    save: vi.fn(),
    restore: vi.fn(),
    beginPath: vi.fn(),
    moveTo: vi.fn(),
    lineTo: vi.fn(),
    arc: vi.fn(),
    stroke: vi.fn(() => ctx.strokes.push({ style: String(ctx.strokeStyle), width: ctx.lineWidth, composite: ctx.globalCompositeOperation })),
    fill: vi.fn(() => ctx.fills++),
    clip: vi.fn(),
    createRadialGradient: vi.fn(() => gradient),
    createLinearGradient: vi.fn(() => gradient),
    globalCompositeOperation: "source-over" as GlobalCompositeOperation,
    globalAlpha: 1,
    lineWidth: 1,
    lineCap: "butt" as CanvasLineCap,
    strokeStyle: "" as unknown,
    fillStyle: "" as unknown,
  };
  return ctx;
}

afterEach(() => cleanup());

describe("painting the record orb", () => {
  it("strokes every tick, arc and ring, then the rim, and fills glow, particles, body and blobs", () => {
    const anim = createOrbAnimation("recording", false, 0);
    anim.rings.push({ radius: 60, alpha: 0.5, width: 2.5, hue: 30, color: "" });
    const frame = advanceOrb(anim, { status: "recording", level: 0.05, hasModel: true, theme: "dark" }, 16)!;
    const ctx = fakeContext();
    drawRecordOrb(ctx as unknown as PaintContext, frame);
    expect(ctx.strokes).toHaveLength(frame.ticks.length + frame.arcs.length + frame.rings.length + 2);
    // glow + particles + body + blobs
    expect(ctx.fills).toBe(1 + frame.particles.length + 1 + frame.blobs.length);
    expect(ctx.strokes.slice(0, frame.ticks.length).map((s) => s.style)).toEqual(frame.ticks.map((t) => t.color));
    expect(ctx.strokes.every((s, i) => i >= frame.ticks.length + frame.arcs.length + frame.rings.length || s.composite === "lighter")).toBe(true);
    expect(ctx.strokes.at(-2)!.style).toBe("rgba(255,255,255,0.12)");
  });
});

describe("painting the strip wave", () => {
  it("strokes the centre line twice and one bar each, in the frame's blending", () => {
    const anim = createWaveAnimation(300, 28, false, 0);
    const frame = advanceWave(anim, { level: 0.5, state: "recording", theme: "light" }, 16)!;
    const ctx = fakeContext();
    drawWaveFrame(ctx as unknown as PaintContext, frame, 300, 28);
    expect(ctx.strokes).toHaveLength(2 + frame.bars.length);
    expect(ctx.strokes.slice(2).map((s) => s.style)).toEqual(frame.bars.map((b) => b.color));
    expect(ctx.strokes.every((s) => s.composite === "source-over")).toBe(true);
    expect(ctx.fills).toBe(frame.particles.length);
  });
});

describe("the orb component", () => {
  beforeEach(() => vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null));

  it("hears audio-level itself, and no longer once unmounted", async () => {
    const bridge = installMockBridge();
    const { unmount } = render(<RecordOrb status="recording" hasModel={true} />);
    await act(() => settle());
    expect(bridge.listenerCount("audio-level")).toBe(1);
    unmount();
    await act(() => settle());
    expect(bridge.listenerCount("audio-level")).toBe(0);
  });
});

describe("the orb at rest", () => {
  let queued = new Map<number, FrameRequestCallback>();
  let nextHandle = 1;
  let clock = 0;
  // A context that only counts its frames: a thousand frames of recorded
  // calls would be slow for nothing.
  let cleared = 0;
  const noop = () => {};
  const ctx = new Proxy({} as Record<string | symbol, unknown>, {
    get: (target, key) =>
      key in target
        ? target[key]
        : key === "clearRect"
          ? () => cleared++
          : key === "createRadialGradient" || key === "createLinearGradient"
            ? () => ({ addColorStop: noop })
            : noop,
    set: (target, key, value) => ((target[key] = value), true),
  });

  // Frames 50 ms apart: a slow machine's frames, and few of them to run.
  const runFrames = (ms: number) =>
    act(() => {
      for (let passed = 0; passed < ms && queued.size > 0; passed += 50) {
        clock += 50;
        const callbacks = [...queued.values()];
        queued = new Map();
        for (const cb of callbacks) cb(clock);
      }
    });

  beforeEach(() => {
    installMockBridge();
    queued = new Map();
    clock = 1000;
    cleared = 0;
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(ctx as unknown as CanvasRenderingContext2D);
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => {
      queued.set(nextHandle, cb);
      return nextHandle++;
    });
    vi.stubGlobal("cancelAnimationFrame", (handle: number) => queued.delete(handle));
    vi.spyOn(performance, "now").mockImplementation(() => clock);
  });

  it("stops its loop after a while of idle, keeping its last frame, and wakes on the pointer and on a change", () => {
    const { container, rerender } = render(<RecordOrb status="idle" hasModel={true} />);
    const area = container.firstElementChild!;
    runFrames(REST_AFTER_MS + 3000);
    expect(queued.size).toBe(0);
    const drawn = cleared;
    expect(drawn).toBeGreaterThan(0);

    fireEvent.pointerMove(area, { clientX: 40, clientY: 50 });
    expect(queued.size).toBe(1);
    runFrames(REST_AFTER_MS + 3000);
    expect(queued.size).toBe(0);
    expect(cleared).toBeGreaterThan(drawn);

    // A move event where the pointer did not move is no hover.
    fireEvent.pointerMove(area, { clientX: 40, clientY: 50 });
    expect(queued.size).toBe(0);
    fireEvent.pointerEnter(area, { clientX: 41, clientY: 50 });
    expect(queued.size).toBe(1);
    runFrames(REST_AFTER_MS + 3000);

    // Recording never rests; back to idle it rests again after a while.
    rerender(<RecordOrb status="recording" hasModel={true} />);
    expect(queued.size).toBe(1);
    runFrames(3 * REST_AFTER_MS);
    expect(queued.size).toBe(1);
    rerender(<RecordOrb status="done" hasModel={true} />);
    runFrames(REST_AFTER_MS - 100);
    expect(queued.size).toBe(1);
    runFrames(5000);
    expect(queued.size).toBe(0);
  });
});
