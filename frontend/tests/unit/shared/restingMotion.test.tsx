// Motion that comes to rest (the pill's idle glow, the main window's pulses
// and orbs): a pulse finishes its cycle and stops on its rest pose; the rest
// comes a while after the last change and leaves with the next one.
import { act, cleanup, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { IDLE_REST_MS, useIdleRest, usePulse } from "../../../src/shared/restingMotion";

afterEach(() => cleanup());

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
