// The pill page as the program serves it, in a 300 x 80 viewport like the
// pill window, with the mock bridge: the capsule's state, width and reported
// rectangle through whole dictations, the window's visibility, the error
// strip, the update label's timing, the window drag and the menu, the sound
// cues through WebAudio, and the legacy bar.
import type { Page } from "@playwright/test";
import { test, expect, type MockBridge } from "./harness";

interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The default capsule: centred in the 300-pixel window, 8 px down, 32 high. */
const capsuleRect = (w: number): Rect => ({ x: (300 - w) / 2, y: 8, w, h: 32 });

async function openPill(page: Page, bridge: MockBridge, settings: { hide?: boolean; style?: string; sound?: boolean } = {}) {
  bridge.respond("get_hide_pill_when_idle", settings.hide ?? false);
  bridge.respond("get_pill_idle_style", settings.style ?? "wordmark");
  bridge.respond("get_sound_cues", settings.sound ?? false);
  bridge.respond("get_update_status", { status: "idle" });
  await page.setViewportSize({ width: 300, height: 80 });
  await page.goto("/pill.html");
  await expect(page.locator("[data-pill-state]")).toHaveCount(1);
  // Subscribed to everything it follows before the test speaks.
  await expect.poll(() => bridge.calls("plugin:event|listen").length).toBeGreaterThanOrEqual(20);
  // The idle visibility is sent once the hide-when-idle setting has arrived;
  // an event before that would leave the idle call out.
  await expect.poll(() => bridge.calls("set_pill_visible").length).toBeGreaterThanOrEqual(1);
}

const lastRect = (bridge: MockBridge) => bridge.calls("set_pill_hit_rect").at(-1)?.args;
const visibility = (bridge: MockBridge) => bridge.calls("set_pill_visible").map((c) => c.args.visible);
const capsule = (page: Page) => page.locator("[data-pill-state]");

type Step = { emit: string; payload?: unknown; state: string; width: number };

const dictations: { name: string; hide?: boolean; style?: string; steps: Step[]; visible: boolean[] }[] = [
  {
    name: "a dictation without rewriting",
    steps: [
      { emit: "recording-started", state: "recording", width: 112 },
      { emit: "audio-level", payload: 0.02, state: "recording", width: 112 },
      { emit: "recording-stopped", payload: 48000, state: "transcribing", width: 44 },
      { emit: "transcription-complete", payload: { text: "hi" }, state: "done", width: 44 },
      { emit: "pipeline-complete", payload: { text: "hi" }, state: "idle", width: 140 },
    ],
    visible: [true, true, true, true, true],
  },
  {
    name: "a dictation with rewriting, hidden while idle",
    hide: true,
    steps: [
      { emit: "recording-started", state: "recording", width: 112 },
      { emit: "recording-stopped", payload: 48000, state: "transcribing", width: 44 },
      { emit: "processing-started", state: "processing", width: 44 },
      { emit: "processing-complete", payload: { text: "Hi." }, state: "idle", width: 140 },
    ],
    visible: [false, true, true, true, true, false],
  },
  {
    name: "live text, then an error that the next recording clears",
    style: "orb",
    steps: [
      { emit: "recording-started", state: "recording", width: 112 },
      { emit: "live-partial", payload: { committed: "Hello", tail: "wor", tail_glued: false }, state: "recording", width: 240 },
      { emit: "live-partial", payload: { committed: "", tail: "", tail_glued: false }, state: "recording", width: 112 },
      { emit: "paste-target-gone", state: "error", width: 240 },
      { emit: "recording-started", state: "recording", width: 112 },
      { emit: "pipeline-aborted", state: "idle", width: 44 },
    ],
    visible: [true, true, true, true, true],
  },
];

test.describe("the default pill", () => {
  test("reports the idle capsule at (80, 8, 140, 32) and is see-through around it", async ({ page, bridge }) => {
    await openPill(page, bridge);
    await expect.poll(() => lastRect(bridge)).toEqual(capsuleRect(140));
    await expect(capsule(page)).toHaveAttribute("data-pill-state", "idle");
    await expect(capsule(page)).toContainText("Tindlewick");
    expect(visibility(bridge)).toEqual([true]);
    for (const selector of ["html", "body", "#pill-root", "#pill-root > div"])
      await expect(page.locator(selector)).toHaveCSS("background-color", "rgba(0, 0, 0, 0)");
    const box = (await capsule(page).boundingBox())!;
    expect(box).toEqual({ x: 80, y: 8, width: 140, height: 32 });
  });

  for (const { name, hide, style, steps, visible } of dictations) {
    test(`follows ${name}`, async ({ page, bridge }) => {
      await openPill(page, bridge, { hide, style });
      for (const { emit, payload, state, width } of steps) {
        await bridge.emit(emit, payload ?? null);
        await expect(capsule(page), emit).toHaveAttribute("data-pill-state", state);
        await expect.poll(() => lastRect(bridge), emit).toEqual(capsuleRect(width));
      }
      await expect.poll(() => visibility(bridge)).toEqual(visible);
    });
  }

  test("reports while the capsule changes size, at most once per frame", async ({ page, bridge }) => {
    await openPill(page, bridge);
    await expect.poll(() => lastRect(bridge)).toEqual(capsuleRect(140));
    // Animation frames counted in the page from here on.
    await page.evaluate(() => {
      const w = window as unknown as { __frames: number };
      w.__frames = 0;
      const tick = () => {
        w.__frames++;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    const before = bridge.calls("set_pill_hit_rect").length;
    await page.waitForTimeout(1000);
    // Nothing changed in that time: nothing reported.
    expect(bridge.calls("set_pill_hit_rect").length).toBe(before);

    const framesBefore = await page.evaluate(() => (window as unknown as { __frames: number }).__frames);
    await bridge.emit("pipeline-error", "Dictation failed: x");
    await expect.poll(() => lastRect(bridge)).toEqual(capsuleRect(240));
    const frames =
      (await page.evaluate(() => (window as unknown as { __frames: number }).__frames)) - framesBefore;
    const during = bridge.calls("set_pill_hit_rect").slice(before);
    // The spring passes through widths between 140 and 240, centred; never
    // more reports than frames.
    expect(during.length).toBeGreaterThan(2);
    expect(during.length).toBeLessThanOrEqual(frames + 1);
    for (const c of during) {
      expect(c.args.w as number).toBeGreaterThanOrEqual(140);
      expect(c.args.w as number).toBeLessThanOrEqual(240.5);
      // Layout places the box in 1/64 px steps.
      expect(c.args.x).toBeCloseTo((300 - (c.args.w as number)) / 2, 1);
    }
  });

  test("shows live text as text", async ({ page, bridge }) => {
    await openPill(page, bridge);
    await bridge.emit("recording-started", null);
    const text = "<b>bold</b> & <img src=x onerror=alert(1)>";
    await bridge.emit("live-partial", { committed: text, tail: "Hel", tail_glued: false });
    await expect(page.locator("[data-live-text]")).toHaveText(`${text} Hel`);
    await bridge.emit("live-partial", { committed: text, tail: "lo", tail_glued: true });
    await expect(page.locator("[data-live-text]")).toHaveText(`${text}lo`);
    await expect(page.locator("[data-pill-state] b, [data-pill-state] img[src='x']")).toHaveCount(0);
  });

  test("leads from the error strip to the main window's Record view and dismisses it", async ({ page, bridge }) => {
    await openPill(page, bridge);
    await bridge.emit("hotkey-busy", null);
    const strip = page.getByRole("button", { name: "Still finishing — press again" });
    await strip.click();
    await expect.poll(() => bridge.calls("show_main_view").map((c) => c.args)).toEqual([{ view: "record" }]);
    await expect(capsule(page)).toHaveAttribute("data-pill-state", "error");
    await expect(strip).toBeVisible();
    await page.getByRole("button", { name: "Dismiss" }).click();
    await expect(capsule(page)).toHaveAttribute("data-pill-state", "idle");
    await expect(strip).toHaveCount(0);
    expect(bridge.calls("show_main_view")).toHaveLength(1);
    await expect.poll(() => lastRect(bridge)).toEqual(capsuleRect(140));
  });

  test("says in a few words why a dictation failed, until the next recording", async ({ page, bridge }) => {
    await openPill(page, bridge);
    await bridge.emit("recording-started", null);
    await bridge.emit("recording-stopped", 48_000);
    await bridge.emit("pipeline-error", "Dictation failed: Model not loaded");
    await expect(page.getByRole("button", { name: "No speech model — choose one" })).toBeVisible();
    await bridge.emit("recording-started", null);
    await expect(capsule(page)).toHaveAttribute("data-pill-state", "recording");
    await bridge.emit(
      "pipeline-error",
      "Speech language is set to 'de', but the active model (Base (English)) only supports English. Download a multilingual model in Settings → Models to dictate in de.",
    );
    await expect(page.getByRole("button", { name: "Model is English-only" })).toBeVisible();
  });

  test("shows a ready update as a label for 6 s, then as a dot that installs", async ({ page, bridge }) => {
    await openPill(page, bridge);
    await page.mouse.move(299, 79);
    const label = page.getByRole("button", { name: "Update ready" });
    await bridge.emit("update-status", { status: "ready", version: "0.7.0", notes: "", beta: false });
    const shownAt = Date.now();
    await expect(label).toBeVisible();
    await expect.poll(() => lastRect(bridge)).toEqual(capsuleRect(158));
    await expect(label).toHaveCount(0, { timeout: 15_000 });
    // Not before its 6 s (the exact moment is the unit tests').
    expect(Date.now() - shownAt).toBeGreaterThanOrEqual(5_500);
    const dot = page.getByRole("button", { name: "Restart to install Tindlewick v0.7.0" });
    await expect(dot).toBeVisible();
    await expect(dot).toHaveAttribute("title", "Update ready (v0.7.0) — click to restart and install");
    await expect.poll(() => lastRect(bridge)).toEqual(capsuleRect(140));

    // The pointer cannot reach the dot without hovering the capsule, which
    // swaps it for the label: the dot's own press and click are sent to it.
    await dot.dispatchEvent("mousedown", { button: 0, buttons: 1, screenX: 10, screenY: 10 });
    await page.evaluate(() =>
      window.dispatchEvent(new MouseEvent("mousemove", { buttons: 1, screenX: 60, screenY: 30 })),
    );
    await dot.dispatchEvent("click");
    await expect.poll(() => bridge.calls("install_update").length).toBe(1);
    expect(bridge.calls("plugin:window|start_dragging")).toHaveLength(0);

    // Hovering shows the label again, in its hover words.
    await page.mouse.move(150, 24);
    const hoverLabel = page.getByRole("button", { name: "Restart to update" });
    await expect(hoverLabel).toBeVisible();
    await expect(hoverLabel).toHaveAttribute("title", "Restart to install Tindlewick v0.7.0");
    await expect.poll(() => lastRect(bridge)).toEqual(capsuleRect(158));
    await hoverLabel.click();
    await expect.poll(() => bridge.calls("install_update").length).toBe(2);
  });

  test("times the recording, warning at 61 and 91 seconds", async ({ page, bridge }) => {
    await page.clock.install();
    await openPill(page, bridge);
    await bridge.emit("recording-started", null);
    const timer = capsule(page).locator(".tabular-nums");
    for (const [seconds, text, colour] of [
      [60, "01:00", "rgb(232, 236, 242)"],
      [61, "01:01", "rgb(252, 211, 77)"],
      [90, "01:30", "rgb(252, 211, 77)"],
      [91, "01:31", "rgb(245, 158, 11)"],
    ] as const) {
      await page.clock.runFor(seconds === 60 ? 60_100 : seconds === 90 ? 29_000 : 1_000);
      await expect(timer).toHaveText(text);
      await expect(timer).toHaveCSS("color", colour);
    }
  });

  test("lets the idle halo rest on its first look after a while, and wakes it on hover", async ({ page, bridge }) => {
    await page.clock.install();
    await openPill(page, bridge);
    const halo = page.locator("[data-halo]");
    const look = () => halo.evaluate((el: HTMLElement) => `${el.style.boxShadow} ${el.style.transform}`);
    // The pulse's first keyframe: a 10 px orange glow at alpha 0x50, scale 1.
    const restPose = "rgba(249, 115, 22, 0.314) 0px 0px 10px scale(1)";
    await page.clock.runFor(1_000);
    expect(await look()).not.toBe(restPose);
    // Two pulses of 3.5 s after the pill turned idle, and the cycle under way finished.
    await page.clock.runFor(10_000);
    expect(await look()).toBe(restPose);
    await page.clock.runFor(5_000);
    expect(await look()).toBe(restPose);

    await capsule(page).hover();
    await page.clock.runFor(1_000);
    expect(await look()).not.toBe(restPose);
  });

  test("moves the window from a dragged press and opens the native menu on a right click", async ({ page, bridge }) => {
    await openPill(page, bridge);
    await expect.poll(() => lastRect(bridge)).toEqual(capsuleRect(140));
    // A click moves nothing.
    await page.mouse.click(150, 24);
    expect(bridge.calls("plugin:window|start_dragging")).toHaveLength(0);
    // A press that moves asks once.
    await page.mouse.move(150, 24);
    await page.mouse.down();
    await page.mouse.move(170, 30, { steps: 5 });
    await page.mouse.up();
    await expect.poll(() => bridge.calls("plugin:window|start_dragging").length).toBe(1);

    await page.mouse.click(150, 24, { button: "right" });
    await expect.poll(() => bridge.calls("pill_context_menu").length).toBe(1);
    const prevented = await page.evaluate(() => {
      const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2 });
      return !document.querySelector("[data-pill-state]")!.dispatchEvent(event);
    });
    expect(prevented).toBe(true);
  });

  test("plays its cues through WebAudio while they are on", async ({ page, bridge }) => {
    // The tones the page asks for, seen in the browser's own WebAudio.
    await page.addInitScript(() => {
      const w = window as unknown as { __tones: number[] };
      w.__tones = [];
      const original = AudioParam.prototype.setValueAtTime;
      AudioParam.prototype.setValueAtTime = function (value: number, time: number) {
        if (value > 100) w.__tones.push(value);
        return original.call(this, value, time);
      };
    });
    await openPill(page, bridge, { sound: true });
    await bridge.emit("recording-started", null);
    await bridge.emit("recording-stopped", 10);
    await bridge.emit("transcription-complete", {});
    await bridge.emit("pipeline-complete", {});
    await expect.poll(() => page.evaluate(() => (window as unknown as { __tones: number[] }).__tones)).toEqual([
      660, 880, 880, 660, 880,
    ]);
    await bridge.emit("sound-cues-changed", false);
    await bridge.emit("recording-started", null);
    await page.waitForTimeout(200);
    expect(await page.evaluate(() => (window as unknown as { __tones: number[] }).__tones.length)).toBe(5);
  });
});

test.describe("the legacy bar", () => {
  test("is chosen by the stored variant and reports its own bar, without visibility or sound", async ({ page, bridge }) => {
    await page.addInitScript(() => localStorage.setItem("tw_pill_variant", "v1"));
    await page.setViewportSize({ width: 300, height: 80 });
    await page.goto("/pill.html");
    const bar = capsule(page);
    await expect(bar).toContainText("Tindlewick");
    await expect.poll(() => lastRect(bridge)).toEqual({ x: 93, y: 8, w: 114, h: 26 });
    await expect.poll(() => bridge.calls("plugin:event|listen").length).toBe(8);
    await bridge.emit("recording-started", null);
    await expect(bar).toHaveAttribute("data-pill-state", "recording");
    await expect.poll(() => lastRect(bridge)).toEqual({ x: 66, y: 8, w: 168, h: 26 });
    await bridge.emit("recording-stopped", 1);
    await expect(bar).toContainText("Transcribing…");
    await bridge.emit("transcription-complete", {});
    await expect(bar).toHaveAttribute("data-pill-state", "idle");
    const asked = bridge.calls().map((c) => c.cmd);
    expect(asked).not.toContain("set_pill_visible");
    expect(asked).not.toContain("get_sound_cues");
  });
});
