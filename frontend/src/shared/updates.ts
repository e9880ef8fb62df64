// The updater's records, and its commands as the pages call them (their
// wrappers are in the shared command layer, ./commands.ts).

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

export {
  checkForUpdates,
  dismissUpdate,
  getUpdateCheckInfo,
  getUpdateStatus,
  installUpdate,
  takePostUpdateNotice,
} from "./commands";
