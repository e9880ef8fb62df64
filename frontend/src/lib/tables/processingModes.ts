// The built-in processing modes as shown to the user, in display order; the
// first is the fallback of every lookup. The prompts behind them are native.

import type { CustomMode } from "../types";

export interface ModeInfo {
  id: string;
  name: string;
  description: string;
}

export const PROCESSING_MODES: readonly ModeInfo[] = [
  { id: "none", name: "None", description: "Raw transcription with no processing" },
  { id: "clean-up", name: "Clean Up", description: "Fix grammar, punctuation, and filler words" },
  { id: "professional-email", name: "Professional Email", description: "Transform speech into a professional email" },
  { id: "chat-message", name: "Chat Message", description: "Casual but professional message for Teams or Slack" },
  { id: "meeting-notes", name: "Meeting Notes", description: "Structured notes with key points and action items" },
  { id: "bullet-points", name: "Bullet Points", description: "Convert speech into concise bullet points" },
  { id: "status-update", name: "Status Update", description: "Formatted project or work status update" },
  { id: "ticket", name: "Ticket / Issue", description: "Structured bug report or task description" },
];

/** How many characters of a custom mode's prompt stand in for its description. */
export const CUSTOM_MODE_DESCRIPTION_CHARS = 80;

/** Every mode as shown in lists: the built-in ones, then the custom ones in stored order. */
export function allModes(customModes: readonly CustomMode[]): ModeInfo[] {
  return [
    ...PROCESSING_MODES,
    ...customModes.map((m) => ({
      id: m.id,
      name: m.name,
      // By code points, so a cut never splits a character in two.
      description: Array.from(m.system_prompt).slice(0, CUSTOM_MODE_DESCRIPTION_CHARS).join(""),
    })),
  ];
}

/** The mode `id` among all modes, else the first built-in one ("None"). */
export function findMode(id: string, customModes: readonly CustomMode[]): ModeInfo {
  return allModes(customModes).find((m) => m.id === id) ?? PROCESSING_MODES[0];
}
