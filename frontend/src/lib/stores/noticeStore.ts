// The main window's notices that are not a view's own: the hotkey that could
// not be registered (its banner and its dialog). Runs on the page's one
// script thread.

import { create } from "zustand";

export interface NoticeState {
  /** the main hotkey the native side could not register; null when none failed */
  failedHotkey: string | null;
  /** whether the dialog to pick another hotkey is open */
  hotkeyDialogOpen: boolean;

  /** A hotkey could not be registered: the dialog opens. */
  hotkeyFailed(hotkey: string): void;
  /** A hotkey was registered: the banner and the dialog go. */
  hotkeyRegistered(): void;
  openHotkeyDialog(): void;
  /** Closes the dialog; the banner stays while the failure does. */
  closeHotkeyDialog(): void;
}

export const NOTICES_AT_START = { failedHotkey: null, hotkeyDialogOpen: false };

export const useNoticeStore = create<NoticeState>()((set) => ({
  ...NOTICES_AT_START,
  hotkeyFailed: (hotkey) => set({ failedHotkey: hotkey, hotkeyDialogOpen: true }),
  hotkeyRegistered: () => set({ failedHotkey: null, hotkeyDialogOpen: false }),
  openHotkeyDialog: () => set({ hotkeyDialogOpen: true }),
  closeHotkeyDialog: () => set({ hotkeyDialogOpen: false }),
}));
