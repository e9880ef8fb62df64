// Settings › AI Cleanup: the rewrite provider, the user's own key for the
// providers that need one (write-only: the box never shows a stored key, and
// is emptied after saving), and the way to the processing styles.

import { ShieldCheck, Shield, Sparkles } from "lucide-react";
import { useEffect, useState } from "react";
import { useProviderStore } from "../../lib/stores/providerStore";
import { PROVIDERS, findProvider } from "../../lib/tables/providers";
import { CardText, SettingsCard } from "./SettingsCard";
import { ThemedSelect } from "../components/ThemedSelect";

export interface AiTabProps {
  onNavigateModes: () => void;
}

function KeyBox({ provider, name }: { provider: "openai" | "anthropic"; name: string }) {
  const hasKey = useProviderStore((s) => s.keyStatus[provider]);
  const saveApiKey = useProviderStore((s) => s.saveApiKey);
  const deleteApiKey = useProviderStore((s) => s.deleteApiKey);
  const [key, setKey] = useState("");
  const [saving, setSaving] = useState(false);

  const save = async () => {
    const trimmed = key.trim();
    if (trimmed === "" || saving) return;
    setSaving(true);
    try {
      await saveApiKey(provider, trimmed);
      setKey("");
    } catch (error) {
      console.error("[Settings] Failed to save API key:", error);
    } finally {
      setSaving(false);
    }
  };

  const remove = () => {
    deleteApiKey(provider).catch((error: unknown) => console.error("Failed to delete API key:", error));
  };

  return (
    <div className="space-y-2 rounded-lg border border-border bg-background-secondary p-3">
      {hasKey ? (
        <div className="flex items-center gap-2 text-sm">
          <ShieldCheck aria-hidden="true" className="h-4 w-4 text-success" />
          <p className="flex-1 text-foreground">API key configured</p>
          <button
            type="button"
            onClick={remove}
            className="rounded-md px-2 py-1 text-xs text-destructive hover:bg-destructive/10"
          >
            Remove
          </button>
        </div>
      ) : (
        <>
          <div className="flex items-center gap-2 text-sm text-foreground-secondary">
            <Shield aria-hidden="true" className="h-4 w-4" />
            No API key set
          </div>
          <form
            className="flex gap-2"
            onSubmit={(e) => {
              e.preventDefault();
              void save();
            }}
          >
            <input
              type="password"
              aria-label={`${name} API key`}
              placeholder={`Enter ${name} API key`}
              autoComplete="off"
              spellCheck={false}
              value={key}
              onChange={(e) => setKey(e.target.value)}
              className="min-w-0 flex-1 rounded-md border border-border bg-background px-2 py-1.5 font-mono text-sm text-foreground placeholder:font-sans placeholder:text-foreground-faint focus:border-border-focus focus:outline-none"
            />
            <button
              type="submit"
              disabled={key.trim() === "" || saving}
              className="rounded-md bg-primary px-3 py-1.5 text-xs font-medium text-primary-foreground hover:bg-primary-hover disabled:opacity-50"
            >
              {saving ? "…" : "Save"}
            </button>
          </form>
        </>
      )}
      <CardText>Stored securely in your OS keyring. Never sent anywhere except {name}.</CardText>
    </div>
  );
}

export function AiTab({ onNavigateModes }: AiTabProps) {
  const activeProvider = useProviderStore((s) => s.activeProvider);
  const setProvider = useProviderStore((s) => s.setProvider);
  const refreshKeyStatus = useProviderStore((s) => s.refreshKeyStatus);
  const info = findProvider(activeProvider);

  useEffect(() => {
    void refreshKeyStatus();
  }, [refreshKeyStatus]);

  return (
    <div className="space-y-4">
      <SettingsCard title="Post-Processing Provider">
        <ThemedSelect
          aria-label="Post-processing provider"
          value={activeProvider}
          onChange={(e) => void setProvider(e.target.value)}
        >
          {PROVIDERS.map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
        </ThemedSelect>
        <CardText>{info.description}</CardText>
        {(info.id === "openai" || info.id === "anthropic") && (
          // A new provider starts with an empty key field.
          <KeyBox key={info.id} provider={info.id} name={info.name} />
        )}
        {activeProvider !== "none" ? (
          <p className="flex items-center gap-1.5 text-xs text-foreground-secondary">
            <Sparkles aria-hidden="true" className="h-3.5 w-3.5 text-accent" />
            AI processing enabled — select a mode on the Record tab
          </p>
        ) : (
          <CardText>Select a provider above to enable AI processing.</CardText>
        )}
      </SettingsCard>

      <SettingsCard title="Processing Styles">
        <CardText>
          Styles control how AI rewrites your dictation — clean up, professional email, summarize, or your own custom
          prompts.
        </CardText>
        <button
          type="button"
          onClick={onNavigateModes}
          className="rounded-lg border border-border bg-background-secondary px-3 py-1.5 text-sm text-foreground hover:bg-background-hover"
        >
          Manage styles
        </button>
      </SettingsCard>
    </div>
  );
}
