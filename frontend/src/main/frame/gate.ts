// Which screen the main window shows, checked in this order on every render:
// the account read still running, no linked account, onboarding not done, a
// speech engine loading, else the main layout.

import { STORAGE_KEYS, readStorage } from "../../shared/webStorage";

export type Screen = "loading" | "link" | "onboarding" | "engine-loading" | "main";

export interface GateInput {
  accountLoading: boolean;
  linked: boolean;
  onboardingComplete: boolean;
  engineLoading: boolean;
}

export function gateScreen(input: GateInput): Screen {
  if (input.accountLoading) return "loading";
  if (!input.linked) return "link";
  if (!input.onboardingComplete) return "onboarding";
  if (input.engineLoading) return "engine-loading";
  return "main";
}

/**
 * Onboarding counts as done when its flag is "true", or when the theme or
 * sidebar key holds anything: installations from before the flag existed
 * have those and were set up already.
 */
export function onboardingDoneInStorage(read: (key: string) => string | null = readStorage): boolean {
  return (
    read(STORAGE_KEYS.onboardingComplete) === "true" ||
    read(STORAGE_KEYS.theme) !== null ||
    read(STORAGE_KEYS.sidebarExpanded) !== null
  );
}
