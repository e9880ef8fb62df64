// The estimated price of one rewrite, from the token counts of its result.

import { priceOf } from "./tables/pricing";

/** Prices are per this many tokens. */
const TOKENS_PER_PRICE = 1_000_000;
/** The share of a bare total counted as input. */
const INPUT_SHARE = 0.7;

/**
 * US dollars for the rewrite, or undefined when the model has no price or no
 * tokens are known. Without both input and output counts the total is split
 * 70/30 (input rounded to a whole token).
 */
export function estimateCost(
  llmModel: string | null | undefined,
  inputTokens: number | null | undefined,
  outputTokens: number | null | undefined,
  totalTokens: number | null | undefined,
): number | undefined {
  if (!llmModel) return undefined;
  const price = priceOf(llmModel);
  if (!price) return undefined;
  let input: number;
  let output: number;
  if (inputTokens != null && outputTokens != null) {
    input = inputTokens;
    output = outputTokens;
  } else {
    const total = totalTokens ?? 0;
    if (total <= 0) return undefined;
    input = Math.round(total * INPUT_SHARE);
    output = total - input;
  }
  return (input / TOKENS_PER_PRICE) * price.input + (output / TOKENS_PER_PRICE) * price.output;
}
