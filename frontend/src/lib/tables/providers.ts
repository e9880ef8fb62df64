// The processing providers, in display order; the first is the fallback of
// every lookup.

export type ProviderId = "none" | "tindlewick" | "openai" | "anthropic";

export interface ProviderInfo {
  id: ProviderId;
  name: string;
  description: string;
  /** needs a linked account */
  requiresAuth: boolean;
  /** needs the user's own API key */
  requiresApiKey: boolean;
}

export const PROVIDERS: readonly ProviderInfo[] = [
  {
    id: "none",
    name: "None",
    description: "Raw transcription with no processing",
    requiresAuth: false,
    requiresApiKey: false,
  },
  {
    id: "tindlewick",
    name: "Tindlewick Cloud",
    description: "Process via Tindlewick cloud backend",
    requiresAuth: true,
    requiresApiKey: false,
  },
  {
    id: "openai",
    name: "OpenAI",
    description: "Process via OpenAI API (uses your API key)",
    requiresAuth: false,
    requiresApiKey: true,
  },
  {
    id: "anthropic",
    name: "Anthropic",
    description: "Process via Anthropic API (uses your API key)",
    requiresAuth: false,
    requiresApiKey: true,
  },
];

/** The entry of `id`, else the first entry ("None"). */
export function findProvider(id: string): ProviderInfo {
  return PROVIDERS.find((p) => p.id === id) ?? PROVIDERS[0];
}
