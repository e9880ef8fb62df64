// Addresses the pages link to. Links open in the system browser: the shell
// hands every navigation away from our own pages to the default handler.

import { siteOrigin } from "../shared/bridge";

/** The community chat, as its name is shown. */
export const COMMUNITY_NAME = "Tindlewick Community";

/** The community chat's invitation. */
export const COMMUNITY_INVITE_URL = "https://discord.gg/tindlewick";

/** The maker's web dashboard. */
export function dashboardUrl(): string {
  return `${siteOrigin()}/dashboard`;
}

/** The maker's web site. */
export function siteUrl(): string {
  return `${siteOrigin()}/`;
}

/** The site's host name, as the link to it is labelled. */
export function siteHost(): string {
  try {
    return new URL(siteOrigin()).host;
  } catch {
    return siteOrigin();
  }
}
