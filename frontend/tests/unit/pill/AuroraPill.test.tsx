import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { AuroraPill } from "../../../src/pill/AuroraPill";
import { DOT_PULSE_MS, HALO_PULSE_MS } from "../../../src/pill/pillModel";
import { IDLE_REST_MS } from "../../../src/shared/restingMotion";
import type { CuePlayer } from "../../../src/pill/soundCues";
import { installMockBridge, settle, type MockBridge } from "../support/mockBridge";

beforeAll(() => {
  // Springs and fades end at once: the tests look at what is shown.
  MotionGlobalConfig.skipAnimations = true;
});

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"],
  });
  // jsdom has no 2D canvas: the orb draws nothing, quietly.
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

interface Mounted {
  bridge: MockBridge;
  cues: { play: ReturnType<typeof vi.fn> };
  capsule: () => HTMLElement;
}

async function mount(settings: { sound?: boolean; hide?: boolean; style?: string } = {}): Promise<Mounted> {
  const bridge = installMockBridge();
  bridge.respond("get_sound_cues", settings.sound ?? false);
  bridge.respond("get_hide_pill_when_idle", settings.hide ?? false);
  bridge.respond("get_pill_idle_style", settings.style ?? "wordmark");
  bridge.respond("get_update_status", { status: "idle" });
  const cues = { play: vi.fn(async () => true) };
  const { container } = render(<AuroraPill cues={cues as unknown as CuePlayer} />);
  await act(() => settle());
  return { bridge, cues, capsule: () => container.querySelector<HTMLElement>("[data-pill-state]")! };
}

async function emit(bridge: MockBridge, event: string, payload: unknown = null) {
  await act(async () => {
    bridge.emit(event, payload);
    await settle();
  });
}

async function pass(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
    await settle();
  });
}

const visibleCalls = (bridge: MockBridge) => bridge.callsOf("set_pill_visible").map((c) => c.args?.visible);

describe("AuroraPill", () => {
  it("asks for its settings and the update status at mount, then shows the window", async () => {
    const { bridge, capsule } = await mount();
    const asked = bridge.calls.map((c) => c.cmd).filter((cmd) => cmd.startsWith("get_"));
    expect(asked.sort()).toEqual(["get_hide_pill_when_idle", "get_pill_idle_style", "get_sound_cues", "get_update_status"]);
    expect(visibleCalls(bridge)).toEqual([true]);
    expect(capsule().dataset.pillState).toBe("idle");
    expect(capsule().textContent).toContain("Tindlewick");
  });

  it.each<{ name: string; hide: boolean; steps: ([string, unknown] | number | "dismiss")[]; visible: boolean[] }>([
    {
      name: "hidden while idle: shown for a dictation, hidden 600 ms after the check mark",
      hide: true,
      steps: [["recording-started", null], ["recording-stopped", 100], ["transcription-complete", {}], 599, 1],
      visible: [false, true, true, true, false],
    },
    {
      name: "hidden while idle: a rewrite keeps it shown until its own check mark has gone",
      hide: true,
      steps: [["recording-started", null], ["recording-stopped", 1], ["transcription-complete", {}],
        ["processing-started", null], 2000, ["processing-complete", {}], 600],
      visible: [false, true, true, true, true, true, false],
    },
    {
      name: "hidden while idle: an error stays shown until dismissed",
      hide: true,
      steps: [["hotkey-busy", null], 10_000, "dismiss"],
      visible: [false, true, false],
    },
    {
      name: "the setting turned on while idle hides the window",
      hide: false,
      steps: [["hide-pill-when-idle-changed", true], ["recording-started", null], ["hide-pill-when-idle-changed", false]],
      visible: [true, false, true, true],
    },
    {
      name: "always visible",
      hide: false,
      steps: [["recording-started", null], ["pipeline-aborted", null]],
      visible: [true, true, true],
    },
  ])("$name", async ({ hide, steps, visible }) => {
    const { bridge } = await mount({ hide });
    for (const step of steps) {
      if (typeof step === "number") await pass(step);
      else if (step === "dismiss") fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
      else await emit(bridge, step[0], step[1]);
    }
    await act(() => settle());
    expect(visibleCalls(bridge)).toEqual(visible);
  });

  it("counts the recording's seconds in colours that warn at 61 and 91 seconds", async () => {
    const { bridge, capsule } = await mount();
    await emit(bridge, "recording-started");
    const startedAt = Date.now();
    const timer = () => capsule().querySelector<HTMLElement>(".tabular-nums")!;
    expect(timer().textContent).toBe("00:00");
    for (const [at, text, colour] of [
      [60_000, "01:00", "rgb(232, 236, 242)"],
      [61_000, "01:01", "rgb(252, 211, 77)"],
      [90_000, "01:30", "rgb(252, 211, 77)"],
      [91_000, "01:31", "rgb(245, 158, 11)"],
    ] as const) {
      await pass(startedAt + at - Date.now());
      expect(timer().textContent).toBe(text);
      expect(timer().style.color).toBe(colour);
    }
    await emit(bridge, "recording-stopped", 10);
    expect(capsule().querySelector(".tabular-nums")).toBeNull();
    await emit(bridge, "recording-started");
    expect(timer().textContent).toBe("00:00");
  });

  it("shows live text as text: markup in a transcript is shown literally", async () => {
    const { bridge, capsule } = await mount();
    await emit(bridge, "recording-started");
    const line = () => capsule().querySelector("[data-live-text]");
    for (const [payload, shown] of [
      [{ committed: "<b>bold</b> & <img src=x onerror=alert(1)>", tail: "<i>tail</i>", tail_glued: false },
        "<b>bold</b> & <img src=x onerror=alert(1)> <i>tail</i>"],
      [{ committed: "Hel", tail: "lo", tail_glued: true }, "Hello"],
      [{ committed: "", tail: "um", tail_glued: false }, " um"],
    ] as const) {
      await emit(bridge, "live-partial", payload);
      expect(line()?.textContent).toBe(shown);
    }
    expect(capsule().querySelectorAll("b, i, img:not([src*='logo'])")).toHaveLength(0);
    await emit(bridge, "live-partial", { committed: "", tail: "", tail_glued: false });
    expect(line()).toBeNull();
  });

  it("leads from the error strip to the main window and dismisses it", async () => {
    const { bridge, capsule } = await mount();
    await emit(bridge, "paste-focus-lost");
    const strip = screen.getByRole("button", { name: "Couldn't refocus — Ctrl+V to paste" });
    fireEvent.click(strip);
    await act(() => settle());
    expect(bridge.callsOf("show_main_view").map((c) => c.args)).toEqual([{ view: "record" }]);
    expect(capsule().dataset.pillState).toBe("error");
    expect(screen.getByText("Couldn't refocus — Ctrl+V to paste")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    await act(() => settle());
    expect(capsule().dataset.pillState).toBe("idle");
    expect(screen.queryByText("Couldn't refocus — Ctrl+V to paste")).toBeNull();
    expect(bridge.callsOf("show_main_view")).toHaveLength(1);
  });

  it("shows a ready update as a label for 6 s, then as a dot; hovering brings the label back", async () => {
    const { bridge, capsule } = await mount();
    await emit(bridge, "update-status", { status: "ready", version: "2.0.0", notes: "", beta: false });
    expect(screen.getByRole("button", { name: "Update ready" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Restart to install Tindlewick v2.0.0" })).toBeNull();
    await pass(5_999);
    expect(screen.queryByRole("button", { name: "Update ready" })).toBeTruthy();
    await pass(1);
    expect(screen.queryByRole("button", { name: "Update ready" })).toBeNull();
    const dot = screen.getByRole("button", { name: "Restart to install Tindlewick v2.0.0" });
    expect(dot.title).toBe("Update ready (v2.0.0) — click to restart and install");

    fireEvent.mouseEnter(capsule());
    await act(() => settle());
    const label = screen.getByRole("button", { name: "Restart to update" });
    expect(label.title).toBe("Restart to install Tindlewick v2.0.0");
    fireEvent.click(label);
    await act(() => settle());
    expect(bridge.callsOf("install_update")).toHaveLength(1);

    fireEvent.mouseLeave(capsule());
    await act(() => settle());
    fireEvent.click(screen.getByRole("button", { name: "Restart to install Tindlewick v2.0.0" }));
    await act(() => settle());
    expect(bridge.callsOf("install_update")).toHaveLength(2);

    // A newer version shows the label again for a full period; recording hides both.
    await emit(bridge, "update-status", { status: "ready", version: "2.0.1", notes: "", beta: false });
    expect(screen.getByRole("button", { name: "Update ready" })).toBeTruthy();
    await emit(bridge, "recording-started");
    expect(screen.queryByRole("button", { name: "Update ready" })).toBeNull();
    expect(screen.queryByRole("button", { name: /Restart to install/ })).toBeNull();
  });

  it("moves the window only once a press is dragged, never from the update dot, and asks for the menu", async () => {
    const { bridge, capsule } = await mount();
    const drags = () => bridge.callsOf("plugin:window|start_dragging").length;

    // A click (press and release where it was) moves nothing.
    fireEvent.mouseDown(capsule(), { button: 0, screenX: 100, screenY: 20 });
    fireEvent.mouseMove(window, { buttons: 1, screenX: 101, screenY: 21 });
    fireEvent.mouseUp(window, { button: 0 });
    fireEvent.mouseMove(window, { buttons: 0, screenX: 150, screenY: 40 });
    expect(drags()).toBe(0);

    // A press that moves with the button down starts one move.
    fireEvent.mouseDown(capsule(), { button: 0, screenX: 100, screenY: 20 });
    fireEvent.mouseMove(window, { buttons: 1, screenX: 104, screenY: 20 });
    fireEvent.mouseMove(window, { buttons: 1, screenX: 130, screenY: 30 });
    await act(() => settle());
    expect(drags()).toBe(1);

    // Other buttons do not move it.
    fireEvent.mouseDown(capsule(), { button: 1, screenX: 100, screenY: 20 });
    fireEvent.mouseMove(window, { buttons: 4, screenX: 150, screenY: 20 });
    expect(drags()).toBe(1);

    await emit(bridge, "update-status", { status: "ready", version: "2.0.0", notes: "", beta: false });
    await pass(6_000);
    const dot = screen.getByRole("button", { name: "Restart to install Tindlewick v2.0.0" });
    fireEvent.mouseDown(dot, { button: 0, screenX: 100, screenY: 20 });
    fireEvent.mouseMove(window, { buttons: 1, screenX: 140, screenY: 20 });
    await act(() => settle());
    expect(drags()).toBe(1);

    const menu = fireEvent.contextMenu(capsule());
    await act(() => settle());
    expect(menu).toBe(false);
    expect(bridge.callsOf("pill_context_menu")).toHaveLength(1);
  });

  it("plays the cues only while they are on", async () => {
    const { bridge, cues, capsule } = await mount({ sound: false });
    await emit(bridge, "recording-started");
    await emit(bridge, "recording-stopped", 1);
    expect(cues.play).not.toHaveBeenCalled();

    await emit(bridge, "sound-cues-changed", true);
    for (const [event, payload] of [
      ["recording-started", null],
      ["recording-stopped", 1],
      ["transcription-complete", {}],
      ["pipeline-complete", {}],
      ["processing-error", "x"],
    ] as const)
      await emit(bridge, event, payload);
    expect(cues.play.mock.calls.map((c) => c[0])).toEqual(["start", "stop", "complete"]);
    expect(capsule().textContent).toContain("Sound cue played: complete");

    await emit(bridge, "sound-cues-changed", false);
    await emit(bridge, "recording-started");
    expect(cues.play).toHaveBeenCalledTimes(3);
  });

  it("a cue that fails changes nothing", async () => {
    const { bridge, cues, capsule } = await mount({ sound: true });
    cues.play.mockResolvedValue(false);
    await emit(bridge, "recording-started");
    expect(cues.play).toHaveBeenCalledWith("start");
    expect(capsule().dataset.pillState).toBe("recording");
    expect(capsule().textContent).not.toContain("Sound cue played");
  });

  it.each([
    ["orb", "orb"],
    ["wordmark", "wordmark"],
    ["bubble", "wordmark"],
  ])("takes the idle style %s at mount as %s", async (asked, shown) => {
    const { capsule } = await mount({ style: asked });
    expect(capsule().textContent?.includes("Tindlewick")).toBe(shown === "wordmark");
    expect(capsule().querySelectorAll("canvas")).toHaveLength(shown === "orb" ? 1 : 0);
  });

  it("keeps its state when every command fails", async () => {
    const bridge = installMockBridge();
    for (const cmd of ["get_sound_cues", "get_hide_pill_when_idle", "get_pill_idle_style", "get_update_status",
      "set_pill_visible", "set_pill_hit_rect", "show_main_view", "pill_context_menu", "install_update",
      "plugin:window|start_dragging"])
      bridge.reject(cmd, `${cmd} failed`);
    const { container } = render(<AuroraPill cues={{ play: async () => true }} />);
    await act(() => settle());
    const capsule = container.querySelector<HTMLElement>("[data-pill-state]")!;
    // The setting counts as loaded although it could not be read.
    expect(visibleCalls(bridge)).toEqual([true]);
    await emit(bridge, "pipeline-error", "Dictation failed: x");
    fireEvent.click(screen.getByRole("button", { name: "Dictation failed" }));
    fireEvent.contextMenu(capsule);
    await act(() => settle());
    expect(capsule.dataset.pillState).toBe("error");
    expect(screen.getByText("Dictation failed")).toBeTruthy();
  });

  it("releases its subscriptions and timers at unmount", async () => {
    const { bridge } = await mount({ sound: true });
    await emit(bridge, "recording-started");
    expect(bridge.listenerCount("recording-started")).toBe(1);
    cleanup();
    expect(bridge.listenerCount("recording-started")).toBe(0);
    expect(bridge.listenerCount("update-status")).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("the idle pill's motion", () => {
  beforeEach(() => {
    // The pulses read the clock too.
    vi.useRealTimers();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "performance"] });
  });

  /** The element's look every 100 ms for `ms` (each step rendered): how many different looks it showed. */
  async function looks(element: () => HTMLElement, ms: number) {
    const seen = new Set<string>();
    for (let at = 0; at < ms; at += 100) {
      await pass(100);
      seen.add(`${element().style.boxShadow} ${element().style.transform}`);
    }
    return seen.size;
  }
  const wait = (element: () => HTMLElement, ms: number) => looks(element, ms);

  it("pulses for a while, rests on the pulse's first look, and wakes on the pointer and on a dictation", async () => {
    const { bridge, capsule } = await mount();
    const halo = () => capsule().querySelector<HTMLElement>("[data-halo]")!;
    const restPose = `${halo().style.boxShadow} ${halo().style.transform}`;
    expect(restPose).toContain("scale(1)");

    expect(await looks(halo, 2000)).toBeGreaterThan(5);
    await wait(halo, IDLE_REST_MS + HALO_PULSE_MS);
    expect(await looks(halo, 5000)).toBe(1);
    expect(`${halo().style.boxShadow} ${halo().style.transform}`).toBe(restPose);

    fireEvent.mouseEnter(capsule());
    expect(await looks(halo, 2 * IDLE_REST_MS)).toBeGreaterThan(5);
    fireEvent.mouseLeave(capsule());
    await wait(halo, IDLE_REST_MS + HALO_PULSE_MS);
    expect(await looks(halo, 5000)).toBe(1);

    await emit(bridge, "recording-started");
    await emit(bridge, "recording-stopped", 1);
    await emit(bridge, "transcription-complete", {});
    await pass(600);
    expect(capsule().dataset.pillState).toBe("idle");
    expect(await looks(halo, 2000)).toBeGreaterThan(5);
    await wait(halo, IDLE_REST_MS + HALO_PULSE_MS);
    expect(await looks(halo, 5000)).toBe(1);
    expect(`${halo().style.boxShadow} ${halo().style.transform}`).toBe(restPose);
  });

  it("lets the update dot's glow rest with the rest", async () => {
    const { bridge, capsule } = await mount();
    await emit(bridge, "update-status", { status: "ready", version: "2.0.0", notes: "", beta: false });
    await pass(6000);
    const dot = () => capsule().querySelector<HTMLElement>("[data-update-dot]")!;
    expect(await looks(dot, 2000)).toBeGreaterThan(5);
    await wait(dot, IDLE_REST_MS + DOT_PULSE_MS);
    expect(await looks(dot, 5000)).toBe(1);
  });
});
