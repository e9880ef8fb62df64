// The beta-updates flag: kept in web storage ("tw_beta_updates", "1" when on,
// the key removed when off) and followed by the native updater, which is told
// after every change (and by the frame once at start-up).

import * as commands from "../shared/commands";
import { STORAGE_KEYS, readStorage, removeStorage, writeStorage } from "../shared/webStorage";

/** The stored flag; a storage failure reads as off. */
export function readBetaUpdates(): boolean {
  return readStorage(STORAGE_KEYS.betaUpdates) === "1";
}

/** Tells the native updater the flag; a refusal is ignored (the next start tells it again). */
export function sendBetaUpdates(enabled: boolean): Promise<void> {
  return commands.setBetaUpdates(enabled).then(
    () => {},
    () => {},
  );
}

/** Stores the flag, then tells the native updater. */
export function setBetaUpdates(enabled: boolean): Promise<void> {
  if (enabled) writeStorage(STORAGE_KEYS.betaUpdates, "1");
  else removeStorage(STORAGE_KEYS.betaUpdates);
  return sendBetaUpdates(enabled);
}
