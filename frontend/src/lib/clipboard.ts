// Writing text to the clipboard through the shell's clipboard plug-in.

import { writeClipboardText } from "../shared/commands";

/** Resolves once written; rejects with the plug-in's error text. */
export function copyToClipboard(text: string, options: { label?: string } = {}): Promise<unknown> {
  return writeClipboardText(text, options.label);
}
