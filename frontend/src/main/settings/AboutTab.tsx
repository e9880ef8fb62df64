// Settings › Account & About: the account link, the version and platform,
// the community, updates (with the check information kept current), the beta
// channel and the maker's site.

import { Check, ExternalLink, FlaskConical, LoaderCircle, RefreshCw } from "lucide-react";
import { useEffect, useState } from "react";
import { readBetaUpdates, setBetaUpdates } from "../../lib/betaUpdates";
import { maskEmail, useStreamerModeOn } from "../../lib/streamerMode";
import { dashboardUrl, siteHost, siteUrl } from "../../lib/links";
import * as api from "../../lib/api";
import { osArch, osPlatform } from "../../shared/bridge";
import { logoIconUrl } from "../../shared/logo";
import { checkForUpdates, getUpdateCheckInfo, installUpdate, type UpdateCheckInfo } from "../../shared/updates";
import { useUpdater } from "../../shared/useUpdater";
import { CommunityLink } from "../community/CommunityLink";
import { HintButton } from "../components/HintButton";
import { CardText, SettingButton, SettingsCard } from "./SettingsCard";
import { checkInfoLine, cleanSetupCode, platformText, setupCodeReady } from "./settingsText";
import type { AccountLink } from "./useAccountLink";

/** How often the check information is read again while the view is open. */
export const CHECK_INFO_REFRESH_MS = 60_000;

const SIGN_OUT_TIP =
  "Clears your active session on this machine. Sign back in any time to resume — your credentials stay in the OS keyring.";
const SWITCH_TIP =
  "Fully removes your Tindlewick credentials from this device. Use on shared computers or to sign in as someone else.";

const smallButton =
  "rounded-lg border border-border bg-background-secondary px-3 py-1.5 text-sm text-foreground hover:bg-background-hover disabled:opacity-50";

function SetupCodeForm({ link }: { link: AccountLink }) {
  const [code, setCode] = useState("");
  const claiming = link.state === "claiming";
  return (
    <form
      className="space-y-2"
      onSubmit={(e) => {
        e.preventDefault();
        if (setupCodeReady(code) && !claiming) void link.claimSetupCode(code);
      }}
    >
      <p className="text-xs text-foreground-secondary">
        Setup code from{" "}
        <a href={dashboardUrl()} target="_blank" rel="noopener noreferrer" className="text-accent underline">
          dashboard
        </a>
      </p>
      <div className="flex gap-2">
        <input
          type="text"
          aria-label="Setup code"
          placeholder="ABC123"
          autoComplete="off"
          spellCheck={false}
          disabled={claiming}
          value={code}
          onChange={(e) => setCode(cleanSetupCode(e.target.value))}
          className="w-36 rounded-md border border-border bg-background px-2 py-1.5 text-center font-mono text-sm tracking-[0.3em] text-foreground focus:border-border-focus focus:outline-none"
        />
        <button type="submit" disabled={!setupCodeReady(code) || claiming} className={smallButton}>
          {claiming ? <LoaderCircle aria-label="Linking" className="h-4 w-4 animate-spin" /> : "Link"}
        </button>
      </div>
    </form>
  );
}

function AccountCard({ link }: { link: AccountLink }) {
  const [codeOpen, setCodeOpen] = useState(false);
  const masked = useStreamerModeOn();
  let content;
  if (link.linked && link.state !== "success") {
    content = (
      <div className="space-y-3">
        <p className="flex items-center gap-2 text-sm text-foreground">
          <Check aria-hidden="true" className="h-4 w-4 text-success" />
          Account linked
        </p>
        <div className="flex gap-2">
          <HintButton type="button" hint={SIGN_OUT_TIP} onClick={() => void link.signOut()} className={smallButton}>
            Sign out
          </HintButton>
          <HintButton type="button" hint={SWITCH_TIP} onClick={() => void link.switchAccount()} className={smallButton}>
            Switch account
          </HintButton>
        </div>
      </div>
    );
  } else if (link.state === "success") {
    content = (
      <p className="flex items-center gap-2 text-sm text-foreground">
        <Check aria-hidden="true" className="h-4 w-4 text-success" />
        Linked to {maskEmail(link.linkedAddress, masked) || "your account"}
      </p>
    );
  } else if (link.state === "waiting") {
    content = (
      <div className="space-y-1">
        <p className="flex items-center gap-2 text-sm text-foreground">
          <LoaderCircle aria-hidden="true" className="h-4 w-4 animate-spin" />
          Waiting for sign-in…
        </p>
        <CardText>Complete sign-in in your browser. The app will link automatically.</CardText>
        <button type="button" onClick={link.cancelWaiting} className="text-xs text-accent underline">
          Cancel
        </button>
      </div>
    );
  } else {
    content = (
      <div className="space-y-3">
        <button
          type="button"
          onClick={link.signIn}
          className="rounded-lg bg-primary px-3 py-1.5 text-sm font-medium text-primary-foreground hover:bg-primary-hover"
        >
          Sign in to link account
        </button>
        {link.state === "error" && link.error !== null && (
          <p role="alert" className="text-xs text-destructive">
            {link.error}
          </p>
        )}
        {codeOpen ? (
          <SetupCodeForm link={link} />
        ) : (
          <button type="button" onClick={() => setCodeOpen(true)} className="block text-xs text-accent underline">
            Enter code manually
          </button>
        )}
      </div>
    );
  }
  return <SettingsCard title="Link Web Account">{content}</SettingsCard>;
}

function AboutCard() {
  const [version, setVersion] = useState<string | null>(null);
  const [platform, setPlatform] = useState<string | null>(null);
  useEffect(() => {
    let gone = false;
    api.appVersion().then(
      (v) => !gone && setVersion(v),
      (error: unknown) => console.error("Failed to get app version:", error),
    );
    try {
      setPlatform(platformText(osPlatform(), osArch()));
    } catch (error) {
      console.error("Failed to read platform info:", error);
    }
    return () => {
      gone = true;
    };
  }, []);
  return (
    <SettingsCard title="About">
      <div className="flex items-center gap-3">
        <img src={logoIconUrl} alt="" className="h-8 w-auto" />
        <div>
          <p className="text-sm font-semibold text-foreground">Tindlewick</p>
          <p className="text-xs text-foreground-secondary">Version {version ?? "…"}</p>
        </div>
      </div>
      <dl className="grid grid-cols-[auto_1fr] gap-x-6 gap-y-1 text-xs">
        <dt className="text-foreground-muted">Version</dt>
        <dd className="font-mono text-foreground">{version ?? "…"}</dd>
        <dt className="text-foreground-muted">Platform</dt>
        <dd className="font-mono text-foreground">{platform ?? "…"}</dd>
      </dl>
    </SettingsCard>
  );
}

function UpdatesCard() {
  const status = useUpdater();
  const [manual, setManual] = useState(false);
  const [info, setInfo] = useState<UpdateCheckInfo | null>(null);
  const [now, setNow] = useState(() => Date.now());

  useEffect(() => {
    let gone = false;
    const read = () => {
      setNow(Date.now());
      getUpdateCheckInfo().then(
        (answer) => !gone && setInfo(answer),
        () => {},
      );
    };
    read();
    const timer = window.setInterval(read, CHECK_INFO_REFRESH_MS);
    return () => {
      gone = true;
      window.clearInterval(timer);
    };
  }, [status]);

  const busy = status.status === "checking" || status.status === "downloading" || status.status === "installing";
  const check = () => {
    setManual(true);
    checkForUpdates(true).catch(() => {});
  };

  let state = null;
  switch (status.status) {
    case "checking":
      state = (
        <span className="flex items-center gap-1.5">
          <LoaderCircle aria-hidden="true" className="h-3.5 w-3.5 animate-spin" />
          Checking for updates…
        </span>
      );
      break;
    case "up-to-date":
      state = <span>You're on the latest version.</span>;
      break;
    case "downloading":
      state = (
        <span className="flex flex-1 items-center gap-2">
          <span>
            Downloading v{status.version}… {Math.round(status.progress)}%
          </span>
          <span aria-hidden="true" className="h-1.5 w-24 overflow-hidden rounded-full bg-secondary">
            <span className="block h-full bg-primary" style={{ width: `${Math.round(status.progress)}%` }} />
          </span>
        </span>
      );
      break;
    case "ready":
      state = (
        <span className="flex items-center gap-2">
          <span>
            <strong>v{status.version}</strong>
            {status.beta ? " (beta)" : ""} is downloaded.
          </span>
          <button
            type="button"
            onClick={() => installUpdate().catch((error: unknown) => console.error("Update install failed:", error))}
            className="rounded-md bg-success px-2.5 py-1 text-xs font-medium text-white hover:opacity-90"
          >
            Restart to update
          </button>
        </span>
      );
      break;
    case "installing":
      state = (
        <span className="flex items-center gap-1.5">
          <LoaderCircle aria-hidden="true" className="h-3.5 w-3.5 animate-spin" />
          Installing… Tindlewick will restart.
        </span>
      );
      break;
    case "error":
      state = manual ? (
        <span title={status.message} className="text-destructive">
          Update check failed.
        </span>
      ) : null;
      break;
  }

  return (
    <SettingsCard title="Updates">
      <div className="flex flex-wrap items-center gap-3 text-xs text-foreground-secondary">
        <button type="button" onClick={check} disabled={busy} className={`flex items-center gap-1.5 ${smallButton}`}>
          <RefreshCw aria-hidden="true" className={`h-3.5 w-3.5 ${status.status === "checking" ? "animate-spin" : ""}`} />
          Check for updates
        </button>
        <span role="status" aria-label="Update status" className="flex flex-1 items-center">
          {state}
        </span>
      </div>
      <CardText>
        Tindlewick checks on launch and every six hours, downloads updates in the background, and installs when you
        restart or quit.
      </CardText>
      {info !== null && (
        <p className="text-xs text-foreground-muted">{checkInfoLine(info, status.status, now)}</p>
      )}
    </SettingsCard>
  );
}

function BetaCard() {
  const [beta, setBeta] = useState(readBetaUpdates);
  const flip = () => {
    const next = !readBetaUpdates();
    setBeta(next);
    void setBetaUpdates(next);
  };
  return (
    <SettingsCard title="Beta Updates">
      <SettingButton
        icon={FlaskConical}
        label={beta ? "Receiving beta builds" : "Stable builds only"}
        hint={beta ? "Click to switch to stable" : "Click to receive beta builds"}
        pressed={beta}
        onClick={flip}
      />
      <CardText>
        Beta builds are released for testing before they go out to everyone. They can be rough — leave this off unless
        you're happy to hit the occasional bug.{beta ? " Takes effect on the next update check." : ""}
      </CardText>
    </SettingsCard>
  );
}

export function AboutTab({ link }: { link: AccountLink }) {
  return (
    <div className="space-y-4">
      <AccountCard link={link} />
      <AboutCard />
      <SettingsCard title="Community">
        <CommunityLink place="settings" />
      </SettingsCard>
      <UpdatesCard />
      <BetaCard />
      <SettingsCard title="Links">
        <a
          href={siteUrl()}
          target="_blank"
          rel="noopener noreferrer"
          className="inline-flex items-center gap-1.5 text-sm text-accent underline underline-offset-2"
        >
          {siteHost()}
          <ExternalLink aria-hidden="true" className="h-3.5 w-3.5" />
        </a>
      </SettingsCard>
    </div>
  );
}
