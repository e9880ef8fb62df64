import { describe, expect, it } from "vitest";
import {
  AURORA_EVENTS,
  ERROR_LABELS,
  INITIAL_CORE,
  INITIAL_LEGACY,
  capsuleShadow,
  capsuleWidth,
  formatElapsed,
  isOrbAlone,
  legacyBarStyle,
  levelFromPayload,
  liveTextFromPayload,
  pillVisible,
  readyVersionOf,
  reduceLegacyEvent,
  reducePillEvent,
  showsUpdateLabel,
  timerColour,
  type PillCore,
  type PillEffects,
  type PillState,
} from "../../../src/pill/pillModel";

type Step = [event: string, payload?: unknown];

/** Runs the events from `start`; returns every state, width and effect on the way. */
function run(steps: Step[], start: PillCore = INITIAL_CORE) {
  let core = start;
  const states: PillState[] = [];
  const widths: number[] = [];
  const effects: PillEffects[] = [];
  for (const [event, payload] of steps) {
    const result = reducePillEvent(core, event, payload ?? null);
    core = result.next;
    states.push(core.state);
    widths.push(capsuleWidth(core, false));
    effects.push(result.effects);
  }
  return { core, states, widths, effects };
}

const partial = (committed: string, tail: string, tail_glued = false) => ["live-partial", { committed, tail, tail_glued }] as Step;

describe("the default pill's events", () => {
  it.each<{ name: string; steps: Step[]; states: PillState[]; widths: number[] }>([
    {
      name: "a dictation without rewriting",
      steps: [["recording-started"], ["audio-level", 0.02], ["recording-stopped", 16000], ["transcribing"],
        ["transcription-complete", { text: "hi" }], ["pipeline-complete", { text: "hi" }], ["return-idle"]],
      states: ["recording", "recording", "transcribing", "transcribing", "done", "done", "idle"],
      widths: [112, 112, 44, 44, 44, 44, 140],
    },
    {
      name: "a dictation with rewriting stays processing until the rewrite is done",
      steps: [["recording-started"], ["recording-stopped"], ["transcribing"], ["transcription-complete"],
        ["processing-started"], ["processing-complete"], ["pipeline-complete"], ["return-idle"]],
      states: ["recording", "transcribing", "transcribing", "done", "processing", "done", "done", "idle"],
      widths: [112, 44, 44, 44, 44, 44, 44, 140],
    },
    {
      name: "live text widens the capsule; an empty partial shrinks it back",
      steps: [["recording-started"], partial("hello", "wor"), partial("", ""), partial("hello world", ""),
        ["recording-stopped"], partial("", "")],
      states: ["recording", "recording", "recording", "recording", "transcribing", "transcribing"],
      widths: [112, 240, 112, 240, 240, 44],
    },
    {
      name: "an error holds until the next recording, which clears it",
      steps: [["recording-started"], ["recording-error", "Device gone"], ["audio-level", 0.5], ["recording-started"]],
      states: ["recording", "error", "error", "recording"],
      widths: [112, 240, 240, 112],
    },
    {
      name: "a later pipeline event moves the pill on after hotkey-busy",
      steps: [["hotkey-busy"], ["processing-started"], ["processing-complete"]],
      states: ["error", "processing", "done"],
      widths: [240, 44, 44],
    },
    {
      name: "transcription-complete outside transcribing changes nothing",
      steps: [["recording-started"], ["transcription-complete"], ["processing-started"], ["transcription-complete"]],
      states: ["recording", "recording", "processing", "processing"],
      widths: [112, 112, 44, 44],
    },
    {
      name: "a rewrite failure and an aborted dictation return to idle at once",
      steps: [["recording-started"], ["processing-error", "429"], ["recording-started"], ["pipeline-aborted"]],
      states: ["recording", "idle", "recording", "idle"],
      widths: [112, 140, 112, 140],
    },
    {
      name: "dismissing the error strip",
      steps: [["pipeline-error", "Dictation failed: no model"], ["dismiss"]],
      states: ["error", "idle"],
      widths: [240, 140],
    },
    {
      name: "events the pill does not follow",
      steps: [["navigate-view", "record"], ["dictation-silent-capture"], ["recording-limit-reached"]],
      states: ["idle", "idle", "idle"],
      widths: [140, 140, 140],
    },
  ])("$name", ({ steps, states, widths }) => {
    const result = run(steps);
    expect(result.states).toEqual(states);
    expect(result.widths).toEqual(widths);
  });

  it("each event's timer, pending-return and cue effects", () => {
    const { effects } = run([
      ["recording-started"],
      ["transcription-complete"],
      ["recording-stopped"],
      ["processing-started"],
      ["processing-complete"],
      ["pipeline-complete"],
      ["hotkey-busy"],
      ["pipeline-aborted"],
      ["processing-error"],
    ]);
    expect(effects).toEqual([
      { pendingReturn: "cancel", timer: "start", resetElapsed: true, cue: "start" },
      {},
      { timer: "stop", cue: "stop" },
      { pendingReturn: "cancel" },
      { resetElapsed: true, pendingReturn: "restart" },
      { cue: "complete" },
      { timer: "stop", pendingReturn: "cancel", resetElapsed: true },
      { timer: "stop", resetElapsed: true },
      { resetElapsed: true },
    ]);
    // transcription-complete from transcribing is the done step.
    expect(run([["recording-started"], ["recording-stopped"], ["transcription-complete"]]).effects[2]).toEqual({
      resetElapsed: true,
      pendingReturn: "restart",
    });
  });

  it.each(Object.entries(ERROR_LABELS))("%s shows the strip with %j", (event, label) => {
    const { core, effects } = run([["recording-started"], [event, { target_title: "x" }]]);
    expect(core.state).toBe("error");
    expect(core.errorLabel).toBe(label);
    expect(effects[1]).toEqual({ timer: "stop", pendingReturn: "cancel", resetElapsed: true });
  });

  it.each([
    ["Dictation failed: Model not loaded", "No speech model — choose one"],
    [
      "Speech language is set to 'de', but the active model (Base (English)) only supports English. Download a multilingual model in Settings → Models to dictate in de.",
      "Model is English-only",
    ],
    ["Transcription crashed: boom", "Transcription crashed"],
    ["Dictation failed: x", "Dictation failed"],
    [null, "Dictation failed"],
  ])("a failed dictation's strip says why: %j shows %j", (payload, label) => {
    const { core } = run([["recording-started"], ["pipeline-error", payload]]);
    expect(core).toMatchObject({ state: "error", errorLabel: label });
  });

  it("speaks Linux words in its error texts", () => {
    for (const label of Object.values(ERROR_LABELS)) expect(label).not.toMatch(/Cmd|⌘|Command|Accessibility/);
    expect(ERROR_LABELS["paste-target-gone"]).toBe("Window closed — Ctrl+V to paste");
    expect(ERROR_LABELS["paste-focus-lost"]).toBe("Couldn't refocus — Ctrl+V to paste");
  });

  it("listens for every event it follows, once", () => {
    expect(new Set(AURORA_EVENTS).size).toBe(AURORA_EVENTS.length);
    for (const event of AURORA_EVENTS) {
      if (event === "pipeline-complete" || event === "live-partial" || event === "audio-level") continue;
      const { next } = reducePillEvent({ ...INITIAL_CORE, state: "transcribing" }, event, "orb");
      expect(next, event).not.toBe(INITIAL_CORE);
    }
  });

  it("recording clears the live text and the level stays until the stop", () => {
    const { core } = run([["recording-started"], partial("a", "b"), ["audio-level", 0.03]]);
    expect(core.liveText).toEqual({ committed: "a", tail: "b", tailGlued: false });
    expect(core.level).toBeCloseTo(0.6);
    const again = run([["recording-started"]], core).core;
    expect(again.liveText).toBeNull();
    expect(run([["recording-stopped"]], core).core.level).toBe(0);
  });

  it.each<[string, unknown, Partial<PillCore>]>([
    ["sound-cues-changed", true, { soundCuesOn: true }],
    ["sound-cues-changed", false, { soundCuesOn: false }],
    ["hide-pill-when-idle-changed", true, { hideWhenIdle: true }],
    ["pill-idle-style-changed", "orb", { idleStyle: "orb" }],
    ["pill-idle-style-changed", "wordmark", { idleStyle: "wordmark" }],
    ["pill-idle-style-changed", "bubble", { idleStyle: "orb" }],
    ["pill-idle-style-changed", null, { idleStyle: "orb" }],
  ])("setting event %s %j", (event, payload, expected) => {
    const start: PillCore = { ...INITIAL_CORE, idleStyle: "orb", soundCuesOn: true };
    const { next } = reducePillEvent(start, event, payload);
    expect(next).toMatchObject(expected);
    expect(next.state).toBe("idle");
  });
});

describe("the level", () => {
  it.each<[unknown, number | null]>([
    [0, 0],
    [0.01, Math.sqrt(0.12)],
    [0.03, 0.6],
    [1 / 12, 1],
    [0.5, 1],
    [-0.2, 0],
    ["0.5", null],
    [null, null],
    [Number.NaN, null],
  ])("audio level %j shows as %s", (payload, shown) => {
    const level = levelFromPayload(payload);
    if (shown === null) expect(level).toBeNull();
    else expect(level).toBeCloseTo(shown, 10);
  });

  it("0.01 shows as about 0.35", () => {
    expect(levelFromPayload(0.01)).toBeCloseTo(0.346, 3);
  });

  it("an audio level that is not a number leaves the level", () => {
    const core = { ...INITIAL_CORE, state: "recording" as const, level: 0.4 };
    expect(reducePillEvent(core, "audio-level", "loud").next.level).toBe(0.4);
  });
});

describe("the live text", () => {
  it.each<[unknown, ReturnType<typeof liveTextFromPayload>]>([
    [{ committed: "Hello", tail: "wor", tail_glued: false }, { committed: "Hello", tail: "wor", tailGlued: false }],
    [{ committed: "Hel", tail: "lo", tail_glued: true }, { committed: "Hel", tail: "lo", tailGlued: true }],
    [{ committed: "", tail: "um", tail_glued: 1 }, { committed: "", tail: "um", tailGlued: true }],
    [{ committed: "<b>x</b>", tail: "" }, { committed: "<b>x</b>", tail: "", tailGlued: false }],
    [{ committed: "", tail: "", tail_glued: true }, null],
    [{ committed: 4, tail: null }, null],
    [null, null],
  ])("%j holds %j", (payload, expected) => {
    expect(liveTextFromPayload(payload)).toEqual(expected);
  });
});

describe("the capsule", () => {
  it.each<[string, Pick<PillCore, "state" | "liveText" | "idleStyle">, boolean, number]>([
    ["the update label wins", { state: "idle", liveText: null, idleStyle: "orb" }, true, 158],
    ["error", { state: "error", liveText: null, idleStyle: "wordmark" }, false, 240],
    ["live text while transcribing", { state: "transcribing", liveText: { committed: "a", tail: "", tailGlued: false }, idleStyle: "orb" }, false, 240],
    ["recording", { state: "recording", liveText: null, idleStyle: "orb" }, false, 112],
    ["transcribing", { state: "transcribing", liveText: null, idleStyle: "wordmark" }, false, 44],
    ["processing", { state: "processing", liveText: null, idleStyle: "wordmark" }, false, 44],
    ["done", { state: "done", liveText: null, idleStyle: "wordmark" }, false, 44],
    ["idle orb", { state: "idle", liveText: null, idleStyle: "orb" }, false, 44],
    ["idle wordmark", { state: "idle", liveText: null, idleStyle: "wordmark" }, false, 140],
  ])("%s is %i wide", (_name, core, label, width) => {
    expect(capsuleWidth(core, label)).toBe(width);
  });

  it.each<[PillState, string | null, boolean, boolean, boolean]>([
    // state, ready version, recently ready, hovered -> label shown
    ["idle", "2.0.0", true, false, true],
    ["idle", "2.0.0", false, true, true],
    ["idle", "2.0.0", false, false, false],
    ["idle", null, true, true, false],
    ["recording", "2.0.0", true, true, false],
    ["error", "2.0.0", true, true, false],
  ])("update label in %s with version %s", (state, version, recently, hovered, shown) => {
    expect(showsUpdateLabel(state, version, recently, hovered)).toBe(shown);
  });

  it.each<[unknown, string | null]>([
    [{ status: "ready", version: "2.0.0", notes: "", beta: false }, "2.0.0"],
    [{ status: "downloading", version: "2.0.0", progress: 0.5 }, null],
    [{ status: "installing", version: "2.0.0" }, null],
    [{ status: "ready" }, null],
    [{ status: "ready", version: 2 }, null],
    [null, null],
    ["ready", null],
  ])("the ready version of %j is %s", (status, version) => {
    expect(readyVersionOf(status)).toBe(version);
  });

  it.each<[PillState, boolean, boolean]>([
    ["recording", false, false],
    ["transcribing", false, true],
    ["transcribing", true, false],
    ["processing", false, true],
    ["done", false, true],
    ["error", false, false],
    ["idle", false, false],
  ])("orb alone in %s with live text %s: %s", (state, live, alone) => {
    expect(isOrbAlone({ state, liveText: live ? { committed: "a", tail: "", tailGlued: false } : null })).toBe(alone);
  });

  it.each<[PillState, boolean, string]>([
    ["idle", false, "0 3px 20px rgba(0,0,0,0.6), 0 0 10px #06b6d440, inset 0 0 0 1.5px #f9731680"],
    ["recording", false, "0 3px 20px rgba(0,0,0,0.6), 0 0 16px #f9731640, inset 0 0 0 1.5px #f43f3f80"],
    ["processing", true, "0 6px 32px rgba(0,0,0,0.75), 0 0 18px #8b5cf655, inset 0 0 0 1.5px #8b5cf699"],
    ["done", false, "0 3px 20px rgba(0,0,0,0.6), 0 0 10px #22c55e40, inset 0 0 0 1.5px #22c55e80"],
  ])("shadow in %s (pressed %s)", (state, pressed, shadow) => {
    expect(capsuleShadow(state, pressed)).toBe(shadow);
  });

  it.each<[PillState, boolean, boolean]>([
    ["idle", false, true],
    ["idle", true, false],
    ["recording", true, true],
    ["transcribing", true, true],
    ["processing", true, true],
    ["done", true, true],
    ["error", true, true],
  ])("the window in %s with hide-when-idle %s is visible: %s", (state, hide, visible) => {
    expect(pillVisible(state, hide)).toBe(visible);
  });
});

describe("the timer", () => {
  it.each<[number, string]>([
    [0, "#E8ECF2"],
    [60, "#E8ECF2"],
    [61, "#FCD34D"],
    [90, "#FCD34D"],
    [91, "#f59e0b"],
    [3600, "#f59e0b"],
  ])("at %i s it is %s", (seconds, colour) => {
    expect(timerColour(seconds)).toBe(colour);
  });

  it.each<[number, string]>([
    [0, "00:00"],
    [9, "00:09"],
    [61, "01:01"],
    [599, "09:59"],
    [3599, "59:59"],
    [6000, "100:00"],
    [7.9, "00:07"],
  ])("%i s reads %s", (seconds, text) => {
    expect(formatElapsed(seconds)).toBe(text);
  });
});

describe("the legacy bar", () => {
  it("shifts the levels in from the right and clears them when the recording stops", () => {
    let core = reduceLegacyEvent(INITIAL_LEGACY, "recording-started", null).next;
    for (const level of [0.03, 1 / 12, 0]) core = reduceLegacyEvent(core, "audio-level", level).next;
    expect(core.bars).toHaveLength(16);
    expect(core.bars.slice(13)).toEqual([expect.closeTo(0.6, 10), 1, 0]);
    expect(core.bars.slice(0, 13).every((v) => v === 0)).toBe(true);
    const stopped = reduceLegacyEvent(core, "recording-stopped", 100);
    expect(stopped.next).toEqual({ state: "transcribing", bars: new Array(16).fill(0) });
    expect(stopped.effects).toEqual({ timer: "stop" });
  });

  it.each<[string[], string]>([
    [["recording-started", "recording-stopped", "transcription-complete"], "idle"],
    [["recording-started", "transcription-complete"], "recording"],
    [["recording-started", "recording-stopped", "processing-started"], "processing"],
    [["processing-started", "transcription-complete"], "processing"],
    [["processing-started", "processing-complete"], "idle"],
    [["processing-started", "processing-error"], "idle"],
    [["recording-started", "transcribing"], "transcribing"],
    [["recording-started", "pipeline-error", "hotkey-busy"], "recording"],
  ])("%j ends %s", (events, state) => {
    let core = INITIAL_LEGACY;
    for (const event of events) core = reduceLegacyEvent(core, event, null).next;
    expect(core.state).toBe(state);
  });

  it.each<[number, ReturnType<typeof legacyBarStyle>]>([
    [0, { height: 2, color: "rgb(39, 184, 253)", opacity: 0.6, glow: null }],
    [0.4, { height: 4.4, color: "rgb(125, 190, 152)", opacity: 0.76, glow: null }],
    [0.5, { height: 5.5, color: "rgb(147, 192, 127)", opacity: 0.8, glow: "0 0 4px rgb(147, 192, 127)" }],
    [1, { height: 11, color: "rgb(255, 199, 0)", opacity: 1, glow: "0 0 4px rgb(255, 199, 0)" }],
  ])("a bar at %s", (v, style) => {
    const got = legacyBarStyle(v);
    expect(got.height).toBeCloseTo(style.height, 10);
    expect(got.opacity).toBeCloseTo(style.opacity, 10);
    expect({ color: got.color, glow: got.glow }).toEqual({ color: style.color, glow: style.glow });
  });
});
