// Which desktop the page runs on, for texts and key labels.

import { osPlatform } from "../shared/bridge";

/**
 * True when the navigator's platform string (or, without one, its user-agent
 * string) names a Mac, iPhone or iPad. Read on each call.
 */
export function isMac(): boolean {
  const nav = typeof navigator === "undefined" ? undefined : navigator;
  const text = nav?.platform || nav?.userAgent || "";
  return /mac|iphone|ipad/i.test(text);
}

/** True when the shell reports Linux (our build): modifier names use "Super". */
export function isLinux(): boolean {
  return osPlatform() === "linux";
}
