// The commands both pages call, and the plug-in commands: one wrapper each
// (named as the command in camelCase, arguments under the command's
// camelCase keys), over the one bridge client. The main window's own command
// layer (src/lib/api.ts) builds on these; the pill and this folder call them
// here, since neither may import src/lib.
//
// A wrapper returns the bridge's promise unchanged: it resolves with the
// command's JSON result and rejects with the command's error text.

import { invoke } from "./bridge";
import type { UpdateCheckInfo, UpdateStatus } from "./updates";

// --- The updater ------------------------------------------------------------------

export const getUpdateStatus = () => invoke<UpdateStatus>("get_update_status");
export const getUpdateCheckInfo = () => invoke<UpdateCheckInfo>("get_update_check_info");
/** Asks for a check; unforced, the native side answers from a check less than 30 minutes old. */
export const checkForUpdates = (force = false) => invoke<UpdateStatus>("check_for_updates", { force });
/** Installs the downloaded update; the application restarts on success. */
export const installUpdate = () => invoke<null>("install_update");
export const dismissUpdate = (version: string) => invoke<null>("dismiss_update", { version });
/** The previous version once after an update, else null. */
export const takePostUpdateNotice = () => invoke<string | null>("take_post_update_notice");
export const setBetaUpdates = (enabled: boolean) => invoke<null>("set_beta_updates", { enabled });

// --- The pill's settings and window -------------------------------------------------
// The settings answer as the native side stored them: the pill checks them.

export const getSoundCues = () => invoke<boolean>("get_sound_cues");
export const getHidePillWhenIdle = () => invoke<boolean>("get_hide_pill_when_idle");
export const getPillIdleStyle = () => invoke<unknown>("get_pill_idle_style");
export const setPillVisible = (visible: boolean) => invoke<null>("set_pill_visible", { visible });
/** The capsule's box in CSS pixels of the pill's viewport. */
export const setPillHitRect = (x: number, y: number, w: number, h: number) =>
  invoke<null>("set_pill_hit_rect", { x, y, w, h });
export const pillContextMenu = () => invoke<null>("pill_context_menu");
export const showMainView = (view: string) => invoke<null>("show_main_view", { view });

// --- Plug-in commands ---------------------------------------------------------------

/** The running program's version. */
export const appVersion = () => invoke<string>("plugin:app|version");
export const exitProcess = (code: number) => invoke<null>("plugin:process|exit", { code });
export const isAutostartEnabled = () => invoke<boolean>("plugin:autostart|is_enabled");
export const setAutostartEnabled = (enabled: boolean) =>
  invoke<null>(enabled ? "plugin:autostart|enable" : "plugin:autostart|disable");
/** Moves the window with the pointer until the button is released. */
export const startDragging = () => invoke<null>("plugin:window|start_dragging");
/** `label` is sent only when given. */
export const writeClipboardText = (text: string, label?: string) =>
  invoke<null>("plugin:clipboard-manager|write_text", label === undefined ? { text } : { label, text });
