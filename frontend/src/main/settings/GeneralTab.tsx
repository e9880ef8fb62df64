// Settings › General: streamer mode (for the one account it is offered to),
// the theme, start at login and the output mode.

import { Clipboard, Moon, Power, Radio, Sun, Type } from "lucide-react";
import * as api from "../../lib/api";
import { useAccountStore } from "../../lib/stores/accountStore";
import { STREAMER_SHORTCUT_LABEL, useStreamerMode } from "../../lib/streamerMode";
import { RestingPulse } from "../components/RestingPulse";
import type { Theme } from "../viewIds";
import { CardText, SettingButton, SettingsCard } from "./SettingsCard";
import { useNativeSetting } from "./useNativeSetting";

export interface GeneralTabProps {
  theme: Theme;
  onToggleTheme: () => void;
  autoPaste: boolean;
  onToggleAutoPaste: () => void;
}

function StreamerCard() {
  const email = useAccountStore((s) => s.email);
  const streamer = useStreamerMode(email);
  if (!streamer.canToggle) return null;
  return (
    <SettingsCard title="Streamer Mode">
      <button
        type="button"
        aria-pressed={streamer.enabled}
        onClick={streamer.toggle}
        className={`flex w-full items-center gap-3 rounded-lg px-3 py-3 text-left text-sm font-semibold ${
          streamer.enabled
            ? "bg-red-600 text-white hover:bg-red-700"
            : "border border-border bg-background-secondary text-foreground hover:bg-background-hover"
        }`}
      >
        {streamer.enabled ? (
          <>
            <RestingPulse aria-hidden="true" className="h-2.5 w-2.5 rounded-full bg-white" />
            <span className="flex-1">STREAMING — click to stop</span>
          </>
        ) : (
          <>
            <Radio aria-hidden="true" className="h-4 w-4 text-foreground-secondary" />
            <span className="flex-1">Off</span>
            <span className="keycap rounded border border-border px-1.5 py-0.5 font-mono text-[11px] font-normal text-foreground-muted">
              {STREAMER_SHORTCUT_LABEL}
            </span>
          </>
        )}
      </button>
      <CardText>
        Hides your account email and similar account details on screen. The pill and your history transcripts stay
        visible, and a red indicator marks the window while it is on.
      </CardText>
    </SettingsCard>
  );
}

export function GeneralTab({ theme, onToggleTheme, autoPaste, onToggleAutoPaste }: GeneralTabProps) {
  const autostart = useNativeSetting<boolean>({
    initial: false,
    load: api.isAutostartEnabled,
    loadFailed: "Failed to check autostart:",
    save: api.setAutostartEnabled,
    saveFailed: "Failed to toggle autostart:",
  });

  return (
    <div className="space-y-4">
      <StreamerCard />

      <SettingsCard title="Theme">
        {theme === "dark" ? (
          <SettingButton icon={Moon} label="Dark" hint="Click to switch to Light" onClick={onToggleTheme} />
        ) : (
          <SettingButton icon={Sun} label="Light" hint="Click to switch to Dark" onClick={onToggleTheme} />
        )}
      </SettingsCard>

      <SettingsCard title="Launch at Startup">
        <SettingButton
          icon={Power}
          label={autostart.value ? "Enabled" : "Disabled"}
          hint={autostart.value ? "Click to disable" : "Click to enable"}
          pressed={autostart.value}
          onClick={() => void autostart.set(!autostart.value)}
        />
        <CardText>
          {autostart.value
            ? "Tindlewick will start automatically when you log in and hide to the system tray."
            : "Tindlewick will not start automatically on login."}
        </CardText>
      </SettingsCard>

      <SettingsCard title="Output Mode">
        <SettingButton
          icon={autoPaste ? Type : Clipboard}
          label={autoPaste ? "Auto-paste at cursor" : "Copy to clipboard only"}
          hint={autoPaste ? "Click for clipboard only" : "Click for auto-paste"}
          pressed={autoPaste}
          onClick={onToggleAutoPaste}
        />
        <CardText>
          {autoPaste
            ? "Transcribed text will be automatically pasted where your cursor was."
            : "Transcribed text will be copied to clipboard. Paste manually with Ctrl+V (Ctrl+Shift+V in terminals)."}
        </CardText>
      </SettingsCard>
    </div>
  );
}
