import { describe, expect, it } from "vitest";
import { RestartGate, type PendingRestart } from "../../../src/main/updates/restartGate";

type Step =
  | { at: number; progress: [string, number] }
  | { at: number; complete: true }
  | { at: number; check: true }
  | { at: number; restart: true };

function run(steps: Step[]) {
  let now = 0;
  const log: string[] = [];
  const shown: (PendingRestart | null)[] = [];
  const gate = new RestartGate({
    now: () => now,
    install: () => log.push(`install@${now}`),
    onPending: (p) => shown.push(p),
  });
  for (const step of steps) {
    now = step.at;
    if ("progress" in step) gate.progress(...step.progress);
    else if ("complete" in step) gate.complete();
    else if ("check" in step) gate.check();
    else if (gate.restart()) log.push(`wait@${now}`);
  }
  return { log, shown, pending: gate.restartPending };
}

const checksUntil = (from: number, to: number): Step[] => {
  const steps: Step[] = [];
  for (let at = from; at <= to; at += 3000) steps.push({ at, check: true });
  return steps;
};

describe("RestartGate", () => {
  it.each<{ name: string; steps: Step[]; log: string[]; pending: boolean }>([
    {
      name: "no download: installs at once",
      steps: [{ at: 1000, restart: true }],
      log: ["install@1000"],
      pending: false,
    },
    {
      name: "a download 5 s ago: waits, then installs on its completion",
      steps: [
        { at: 0, progress: ["base", 40.4] },
        { at: 5000, restart: true },
        { at: 6000, check: true },
        { at: 9000, complete: true },
      ],
      log: ["wait@5000", "install@9000"],
      pending: false,
    },
    {
      name: "a download that stops reporting: installs at the first check 15 s after its last progress",
      steps: [{ at: 0, progress: ["small", 10] }, { at: 5000, restart: true }, ...checksUntil(3000, 21000)],
      log: ["wait@5000", "install@15000"],
      pending: false,
    },
    {
      name: "progress keeps the wait going",
      steps: [
        { at: 0, progress: ["small", 10] },
        { at: 1000, restart: true },
        { at: 12000, progress: ["small", 60] },
        ...checksUntil(3000, 24000),
        { at: 27000, check: true },
      ],
      log: ["wait@1000", "install@27000"],
      pending: false,
    },
    {
      name: "a download exactly 15 s old no longer counts",
      steps: [
        { at: 0, progress: ["base", 99] },
        { at: 15000, restart: true },
      ],
      log: ["install@15000"],
      pending: false,
    },
    {
      name: "a completed download does not hold a later restart",
      steps: [
        { at: 0, progress: ["base", 99] },
        { at: 1000, complete: true },
        { at: 2000, restart: true },
      ],
      log: ["install@2000"],
      pending: false,
    },
    {
      name: "checks and completions without a pending restart install nothing",
      steps: [{ at: 0, progress: ["base", 5] }, ...checksUntil(3000, 30000), { at: 31000, complete: true }],
      log: [],
      pending: false,
    },
    {
      name: "still waiting while progress is fresh",
      steps: [
        { at: 0, progress: ["large-v3", 1] },
        { at: 1000, restart: true },
        { at: 3000, check: true },
      ],
      log: ["wait@1000"],
      pending: true,
    },
  ])("$name", ({ steps, log, pending }) => {
    const result = run(steps);
    expect(result.log).toEqual(log);
    expect(result.pending).toBe(pending);
  });

  it("shows the waiting download's model and rounded progress, follows it, and clears on install", () => {
    const { shown } = run([
      { at: 0, progress: ["base", 40.6] },
      { at: 1000, restart: true },
      { at: 2000, progress: ["base", 55.2] },
      { at: 3000, complete: true },
    ]);
    expect(shown).toEqual([{ model: "base", progress: 41 }, { model: "base", progress: 55 }, null]);
  });
});
