// The shared module both bundles import (it lands in the "globals" chunk):
// the level meter, the logos, the changelog client, the update functions and
// hook, and the relative-time texts. The bridge is imported from ./bridge.

export { OrbMeter, type OrbMeterProps, type OrbState } from "./OrbMeter";
export { logoIconUrl, logoUrl } from "./logo";
export {
  changelogClient,
  compareSemver,
  fetchChangelog,
  getChangelogSummary,
  getLastSeenDate,
  hasUnseenUpdates,
  markSeen,
  type ChangelogDocument,
  type ChangelogEntry,
} from "./changelog";
export * from "./updates";
export { useUpdater } from "./useUpdater";
export { formatTimeAgo, formatTimeUntil } from "./timeText";
