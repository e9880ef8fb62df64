// The update commands as the pages call them (by name: they have no wrapper
// in the main window's command layer) and the updater's records.

import { invoke } from "./bridge";

/** The updater's one status value, tagged by `status`. */
export type UpdateStatus =
  | { status: "idle" }
  | { status: "checking" }
  | { status: "up-to-date" }
  | { status: "downloading"; version: string; progress: number }
  | { status: "ready"; version: string; notes: string; beta: boolean }
  | { status: "installing"; version: string }
  | { status: "error"; message: string };

export interface UpdateCheckInfo {
  last_check_at: number | null;
  interval_secs: number;
  beta: boolean;
  current_version: string;
}

export function getUpdateStatus(): Promise<UpdateStatus> {
  return invoke<UpdateStatus>("get_update_status");
}

export function getUpdateCheckInfo(): Promise<UpdateCheckInfo> {
  return invoke<UpdateCheckInfo>("get_update_check_info");
}

/** Asks for a check; unforced, the native side answers from a check less than 30 minutes old. */
export function checkForUpdates(force = false): Promise<UpdateStatus> {
  return invoke<UpdateStatus>("check_for_updates", { force });
}

/** Installs the downloaded update; the application restarts on success. */
export function installUpdate(): Promise<null> {
  return invoke<null>("install_update");
}

export function dismissUpdate(version: string): Promise<null> {
  return invoke<null>("dismiss_update", { version });
}

/** The previous version once after an update, else null. */
export function takePostUpdateNotice(): Promise<string | null> {
  return invoke<string | null>("take_post_update_notice");
}
