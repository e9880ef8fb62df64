// Settings › Pill: whether the pill hides while idle, and what it shows then.

import { Eye, EyeOff } from "lucide-react";
import * as api from "../../lib/api";
import type { PillIdleStyle } from "../../lib/types";
import { CardText, SettingButton, SettingsCard } from "./SettingsCard";
import { useNativeSetting } from "./useNativeSetting";

const STYLES: { style: PillIdleStyle; title: string; text: string }[] = [
  { style: "wordmark", title: "Logo & name", text: "TW logo with the Tindlewick wordmark." },
  { style: "orb", title: "Orb only", text: "Just the breathing orb — smallest footprint." },
];

export function PillTab() {
  const hideWhenIdle = useNativeSetting<boolean>({
    initial: false,
    load: api.getHidePillWhenIdle,
    loadFailed: "Failed to read hide-pill setting:",
    save: api.setHidePillWhenIdle,
    saveFailed: "Failed to toggle hide-pill-when-idle:",
  });
  const idleStyle = useNativeSetting<PillIdleStyle>({
    initial: "wordmark",
    load: api.getPillIdleStyle,
    loadFailed: "Failed to read pill idle style:",
    save: api.setPillIdleStyle,
    saveFailed: "Failed to set pill idle style:",
  });

  return (
    <div className="space-y-4">
      <SettingsCard title="Pill Visibility">
        {hideWhenIdle.value ? (
          <SettingButton
            icon={EyeOff}
            label="Only while dictating"
            hint="Click to keep always visible"
            pressed
            onClick={() => void hideWhenIdle.set(false)}
          />
        ) : (
          <SettingButton
            icon={Eye}
            label="Always visible"
            hint="Click to hide until activated"
            pressed={false}
            onClick={() => void hideWhenIdle.set(true)}
          />
        )}
        <CardText>
          {hideWhenIdle.value
            ? "The pill stays hidden and only appears while you're recording, transcribing, or processing (and for error alerts)."
            : "The pill is always shown on screen, even when idle."}
        </CardText>
      </SettingsCard>

      <SettingsCard title="Idle Pill Style">
        <div role="radiogroup" aria-label="Idle pill style" className="grid grid-cols-2 gap-2">
          {STYLES.map(({ style, title, text }) => {
            const chosen = idleStyle.value === style;
            return (
              <button
                key={style}
                type="button"
                role="radio"
                aria-checked={chosen}
                onClick={() => void idleStyle.set(style)}
                className={`rounded-lg border p-3 text-left ${
                  chosen ? "border-primary bg-primary/10" : "border-border bg-background-secondary hover:bg-background-hover"
                }`}
              >
                <span className="block text-sm font-medium text-foreground">{title}</span>
                <span className="mt-0.5 block text-xs text-foreground-secondary">{text}</span>
              </button>
            );
          })}
        </div>
        <CardText>
          Choose what the floating pill shows while idle. During dictation it always shows the live orb and timer.
        </CardText>
      </SettingsCard>
    </div>
  );
}
