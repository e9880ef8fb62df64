import { describe, expect, it } from "vitest";
import { estimateCost } from "../../../src/lib/cost";

describe("estimateCost", () => {
  it.each([
    { name: "gpt-4o-mini, total 1000 only: 700 in, 300 out", model: "gpt-4o-mini", input: null, output: null, total: 1000, cost: 0.000285 },
    { name: "total split with the input share rounded", model: "gpt-4o-mini", input: null, output: null, total: 5, cost: (4 * 0.15 + 1 * 0.6) / 1e6 },
    { name: "both counts present are used as they are", model: "gpt-4o-mini", input: 1000, output: 500, total: 99999, cost: 0.00045 },
    { name: "an input count alone falls back to the total", model: "gpt-4o-mini", input: 1000, output: null, total: 1000, cost: 0.000285 },
    { name: "zero counts are counts", model: "claude-sonnet-4-20250514", input: 0, output: 0, total: null, cost: 0 },
    { name: "claude-sonnet-4 prices", model: "claude-sonnet-4-20250514", input: 2000, output: 1000, total: 3000, cost: 0.021 },
    { name: "the dated gpt-4o-mini", model: "gpt-4o-mini-2024-07-18", input: 1_000_000, output: 0, total: null, cost: 0.15 },
    { name: "total 0 gives no cost", model: "gpt-4o-mini", input: null, output: null, total: 0, cost: undefined },
    { name: "no total gives no cost", model: "gpt-4o-mini", input: null, output: null, total: null, cost: undefined },
    { name: "a negative total gives no cost", model: "gpt-4o-mini", input: null, output: 3, total: -4, cost: undefined },
    { name: "an unknown model has no price", model: "claude-sonnet-5", input: 10, output: 10, total: 20, cost: undefined },
    { name: "no model has no price", model: null, input: 10, output: 10, total: 20, cost: undefined },
    { name: "an inherited property name is not a model", model: "toString", input: 10, output: 10, total: 20, cost: undefined },
  ])("$name", ({ model, input, output, total, cost }) => {
    const result = estimateCost(model, input, output, total);
    if (cost === undefined) expect(result).toBeUndefined();
    else expect(result).toBeCloseTo(cost, 12);
  });
});
