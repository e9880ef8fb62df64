// The whole pill page: a transparent container over the window with the
// chosen variant at the top, centred, 8 px down.

import { readStorage, STORAGE_KEYS } from "../shared/webStorage";
import { AuroraPill } from "./AuroraPill";
import { LegacyPill } from "./LegacyPill";

export type PillVariant = "aurora" | "v1";

/** "v1" selects the legacy pill; any other value, none, or a storage error the default. */
export function readPillVariant(): PillVariant {
  return readStorage(STORAGE_KEYS.pillVariant) === "v1" ? "v1" : "aurora";
}

export function PillPage({ variant }: { variant: PillVariant }) {
  return (
    <div className="flex h-screen w-screen items-start justify-center pt-2">
      {variant === "v1" ? <LegacyPill /> : <AuroraPill />}
    </div>
  );
}
