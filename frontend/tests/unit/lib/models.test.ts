import { describe, expect, it } from "vitest";
import { modelListHint, multilingualSibling, visibleModels } from "../../../src/lib/tables/models";
import type { ModelInfo, WhisperModelType } from "../../../src/lib/types";
import { catalogue } from "../../fixtures/models";

const names = (models: ModelInfo[]) => models.map((m) => m.model_type);

describe("visibleModels", () => {
  const EN: WhisperModelType[] = ["TinyEn", "BaseEn", "SmallEn", "MediumEn", "LargeV2", "LargeV3", "LargeV3Turbo"];
  const MULTI: WhisperModelType[] = ["Tiny", "Base", "Small", "Medium", "LargeV2", "LargeV3", "LargeV3Turbo"];

  it.each([
    { language: "en", active: undefined, shown: EN },
    { language: "fr", active: undefined, shown: MULTI },
    { language: "auto", active: undefined, shown: MULTI },
    { language: "en", active: "Small" as const, shown: ["TinyEn", "BaseEn", "SmallEn", "Small", "MediumEn", "LargeV2", "LargeV3", "LargeV3Turbo"] },
    { language: "fr", active: "BaseEn" as const, shown: ["Tiny", "BaseEn", "Base", "Small", "Medium", "LargeV2", "LargeV3", "LargeV3Turbo"] },
    { language: "auto", active: "MediumEn" as const, shown: ["Tiny", "Base", "Small", "MediumEn", "Medium", "LargeV2", "LargeV3", "LargeV3Turbo"] },
  ])("language $language with $active active", ({ language, active, shown }) => {
    expect(names(visibleModels(catalogue({ active }), language))).toEqual(shown);
  });
});

describe("modelListHint", () => {
  it.each([
    ["en", /^Showing English-only models/],
    ["auto", /^Auto-detect needs a multilingual model/],
    ["de", /^Showing multilingual models only/],
  ])("%s", (language, text) => {
    expect(modelListHint(language)).toMatch(text);
  });
});

describe("multilingualSibling", () => {
  it.each([
    { active: "TinyEn" as const, sibling: "Tiny" },
    { active: "BaseEn" as const, sibling: "Base" },
    { active: "SmallEn" as const, sibling: "Small" },
    { active: "MediumEn" as const, sibling: "Medium" },
    { active: "Base" as const, sibling: undefined },
    { active: "LargeV3" as const, sibling: undefined },
  ])("of $active is $sibling", ({ active, sibling }) => {
    const models = catalogue({ active });
    const activeModel = models.find((m) => m.active)!;
    expect(multilingualSibling(activeModel, models)?.model_type).toBe(sibling);
  });

  it("is missing when the list does not hold it", () => {
    const models = catalogue({ active: "BaseEn" }).filter((m) => m.model_type !== "Base");
    expect(multilingualSibling(models.find((m) => m.active)!, models)).toBeUndefined();
  });
});
