// The main window's notices that are not a view's own: the error toast and
// the hotkey that could not be registered (its banner and its dialog). Runs
// on the page's one script thread.

import { create } from "zustand";

export interface NoticeState {
  /** the error toast's text */
  errorMessage: string | null;
  /** counts the messages shown, so that the same text shown again is a new message */
  errorSerial: number;
  /** the main hotkey the native side could not register; null when none failed */
  failedHotkey: string | null;
  /** whether the dialog to pick another hotkey is open */
  hotkeyDialogOpen: boolean;

  /** Shows the toast with this text (again, if it shows already). */
  showError(message: string): void;
  clearError(): void;
  /** A hotkey could not be registered: the dialog opens. */
  hotkeyFailed(hotkey: string): void;
  /** A hotkey was registered: the banner and the dialog go. */
  hotkeyRegistered(): void;
  openHotkeyDialog(): void;
  /** Closes the dialog; the banner stays while the failure does. */
  closeHotkeyDialog(): void;
}

export const NOTICES_AT_START = { errorMessage: null, errorSerial: 0, failedHotkey: null, hotkeyDialogOpen: false };

export function createNoticeStore() {
  return create<NoticeState>()((set) => ({
    ...NOTICES_AT_START,
    showError: (message) => set((s) => ({ errorMessage: message, errorSerial: s.errorSerial + 1 })),
    clearError: () => set({ errorMessage: null }),
    hotkeyFailed: (hotkey) => set({ failedHotkey: hotkey, hotkeyDialogOpen: true }),
    hotkeyRegistered: () => set({ failedHotkey: null, hotkeyDialogOpen: false }),
    openHotkeyDialog: () => set({ hotkeyDialogOpen: true }),
    closeHotkeyDialog: () => set({ hotkeyDialogOpen: false }),
  }));
}

export type NoticeStore = ReturnType<typeof createNoticeStore>;

/** The main window's one NoticeStore. */
export const useNoticeStore: NoticeStore = createNoticeStore();
