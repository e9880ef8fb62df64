// Prices in US dollars per one million tokens, by the result's `llm_model`.
// A model without a row has no price, so its results carry no cost.

export interface ModelPrice {
  input: number;
  output: number;
}

export const LLM_PRICING: Readonly<Record<string, ModelPrice>> = {
  "gpt-4o-mini": { input: 0.15, output: 0.6 },
  "gpt-4o-mini-2024-07-18": { input: 0.15, output: 0.6 },
  "claude-sonnet-4-20250514": { input: 3, output: 15 },
};

export function priceOf(model: string): ModelPrice | undefined {
  return Object.hasOwn(LLM_PRICING, model) ? LLM_PRICING[model] : undefined;
}
