// Texts the main window builds from event payloads.

import { isMac } from "../../lib/platform";

/** How to paste by hand: Ctrl+V on Linux, where terminals take Ctrl+Shift+V. */
export function pasteKeysText(): string {
  return isMac() ? "Cmd+V" : "Ctrl+V (Ctrl+Shift+V in terminals)";
}

export function deviceFallbackText(device: string): string {
  return `Your selected microphone "${device}" isn't connected, so Tindlewick used the default mic. Pick a mic in Settings → Microphone.`;
}

export function pasteTargetGoneText(): string {
  return `The window you were dictating into closed — your text is on the clipboard, press ${pasteKeysText()} to paste it.`;
}

export function pasteFocusLostText(): string {
  return `Couldn't switch back to the app you were dictating into, so nothing was pasted — your text is on the clipboard, press ${pasteKeysText()} to paste it.`;
}

export const PROCESSING_ERROR_PREFIX = "AI processing failed: ";
export const ENGINE_LOAD_FAILED_PREFIX = "Engine load failed: ";
export const GPU_CRASH_RECOVERY_TEXT =
  "GPU acceleration was disabled due to a crash. You can re-enable it in Settings > Model.";
