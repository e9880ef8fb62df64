// Writing text to the clipboard through the shell's clipboard plug-in.

import { invoke } from "../shared/bridge";

/** Resolves once written; rejects with the plug-in's error text. */
export function copyToClipboard(text: string, options: { label?: string } = {}): Promise<unknown> {
  const args = options.label === undefined ? { text } : { label: options.label, text };
  return invoke("plugin:clipboard-manager|write_text", args);
}
