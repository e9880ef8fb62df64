// The bar along the bottom of the main layout: the voice switch with the
// dictation state, the model, language, provider and paste menus, and the
// hotkey. At most one menu is open; a press outside the menu groups closes it.

import { Check, ChevronUp, Globe } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import * as api from "../../lib/api";
import { spacedHotkey } from "../../lib/hotkeys";
import { useDictationStore, type DictationStatus } from "../../lib/stores/dictationStore";
import { useModelsStore } from "../../lib/stores/modelsStore";
import { useProviderStore } from "../../lib/stores/providerStore";
import { useSettingsStore } from "../../lib/stores/settingsStore";
import { findProvider } from "../../lib/tables/providers";
import type { ModelInfo } from "../../lib/types";
import type { SettingsTabId } from "../viewIds";
import { languageButtonLabel, modelMenu, recentLanguageEntries, usableProviders } from "./statusBarModel";

export const STATUS_WORDS: Record<DictationStatus, string> = {
  idle: "Ready",
  recording: "Recording",
  transcribing: "Transcribing",
  processing: "Processing",
  done: "Done",
  error: "Error",
};

type MenuId = "model" | "language" | "provider" | "paste";

export interface StatusBarProps {
  onOpenSettings: (tab: SettingsTabId) => void;
}

function MenuGroup({
  id,
  open,
  onToggle,
  label,
  title,
  minWidth,
  children,
}: {
  id: MenuId;
  open: MenuId | null;
  onToggle: (id: MenuId) => void;
  label: ReactNode;
  title?: string;
  minWidth: number;
  children: ReactNode;
}) {
  const isOpen = open === id;
  return (
    <div data-menu-group className="relative flex h-full items-center">
      <button
        type="button"
        title={title}
        aria-haspopup="menu"
        aria-expanded={isOpen}
        onClick={() => onToggle(id)}
        className={`flex h-full items-center gap-1.5 px-2.5 hover:bg-background-hover ${isOpen ? "bg-background-hover" : ""}`}
      >
        {label}
        <ChevronUp size={11} aria-hidden="true" className="text-foreground-muted" />
      </button>
      {isOpen && (
        <div
          role="menu"
          className="absolute bottom-full left-0 z-40 mb-1 rounded-lg border border-border bg-popover p-1 text-xs shadow-xl"
          style={{ minWidth }}
        >
          {children}
        </div>
      )}
    </div>
  );
}

function MenuItem({
  checked,
  onSelect,
  children,
  right,
}: {
  checked?: boolean;
  onSelect: () => void;
  children: ReactNode;
  right?: ReactNode;
}) {
  return (
    <button
      type="button"
      role={checked === undefined ? "menuitem" : "menuitemradio"}
      aria-checked={checked}
      onClick={onSelect}
      className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-background-hover"
    >
      {checked !== undefined && (
        <Check size={12} aria-hidden="true" className={checked ? "text-primary" : "invisible"} />
      )}
      <span className="flex-1 truncate">{children}</span>
      {right !== undefined && <span className="text-foreground-muted">{right}</span>}
    </button>
  );
}

const Heading = ({ children }: { children: string }) => (
  <p className="px-2 pt-1.5 pb-1 text-[10px] font-semibold tracking-wide text-foreground-muted uppercase">{children}</p>
);
const Divider = () => <div role="separator" className="my-1 h-px bg-border" />;
const Separator = () => <span aria-hidden="true" className="h-4 w-px bg-border" />;

export function StatusBar({ onOpenSettings }: StatusBarProps) {
  const settings = useSettingsStore();
  const { models: whisperModels, parakeetModels, currentModel, engine, reload: reloadModels } = useModelsStore();
  const status = useDictationStore((s) => s.status);
  const activeProvider = useProviderStore((s) => s.activeProvider);
  const keyStatus = useProviderStore((s) => s.keyStatus);
  const [open, setOpen] = useState<MenuId | null>(null);

  useEffect(() => {
    if (open === null) return;
    const onDown = (event: MouseEvent) => {
      if (!(event.target instanceof Element) || !event.target.closest("[data-menu-group]")) setOpen(null);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);

  const toggle = (id: MenuId) => setOpen((current) => (current === id ? null : id));
  const close = () => setOpen(null);
  const openSettings = (tab: SettingsTabId) => {
    close();
    onOpenSettings(tab);
  };

  const chooseWhisper = async (model: ModelInfo) => {
    close();
    try {
      if (engine !== "Whisper") await api.setAsrEngine("Whisper");
      await api.setWhisperModel(model.model_type);
      await reloadModels();
    } catch (error) {
      console.error("[StatusBar] Failed to switch model:", error);
    }
  };

  const chooseParakeet = async () => {
    close();
    try {
      if (engine !== "Parakeet") await api.setAsrEngine("Parakeet");
      await reloadModels();
    } catch (error) {
      console.error("[StatusBar] Failed to switch to Parakeet:", error);
    }
  };

  const chooseLanguage = (code: string) => {
    close();
    if (code !== settings.language) void settings.changeLanguage(code);
  };

  const models = modelMenu(whisperModels, parakeetModels);
  const providers = usableProviders(keyStatus);
  const recent = recentLanguageEntries(settings.recentLanguages);

  return (
    <footer className="flex h-7 shrink-0 items-center border-t border-border bg-background-secondary text-[11px] text-foreground-secondary">
      <button
        type="button"
        role="switch"
        aria-checked={settings.voiceEnabled}
        title={settings.voiceEnabled ? "Disable voice" : "Enable voice"}
        onClick={settings.toggleVoice}
        className="flex h-full w-[100px] shrink-0 items-center gap-2 px-2.5 hover:bg-background-hover"
      >
        <span
          aria-hidden="true"
          className={`relative h-3 w-5 rounded-full transition-colors ${settings.voiceEnabled ? "bg-success" : "bg-secondary"}`}
        >
          <span
            className={`absolute top-0.5 h-2 w-2 rounded-full bg-white transition-all ${settings.voiceEnabled ? "left-2.5" : "left-0.5"}`}
          />
        </span>
        <span>{settings.voiceEnabled ? STATUS_WORDS[status] : "Disabled"}</span>
      </button>
      <Separator />

      <MenuGroup id="model" open={open} onToggle={toggle} minWidth={240} label={`Model: ${currentModel ?? "None"}`}>
        {models.whisper.length === 0 && models.parakeet.length === 0 && (
          <p className="px-2 py-1.5 text-foreground-muted">No models downloaded</p>
        )}
        {models.whisper.length > 0 && <Heading>Whisper</Heading>}
        {models.whisper.map((m) => (
          <MenuItem key={m.model_type} checked={m.active} onSelect={() => void chooseWhisper(m)} right={m.size_label}>
            {m.display_name}
          </MenuItem>
        ))}
        {models.parakeet.length > 0 && (
          <>
            {models.whisper.length > 0 && <Divider />}
            <Heading>Parakeet</Heading>
            {models.parakeet.map((m) => (
              <MenuItem key={m.model_id} checked={m.active} onSelect={() => void chooseParakeet()} right={m.size_label}>
                {m.display_name}
              </MenuItem>
            ))}
          </>
        )}
        {models.more && (
          <>
            <Divider />
            <MenuItem onSelect={() => openSettings("speech")}>Download more models</MenuItem>
          </>
        )}
      </MenuGroup>

      {engine === "Whisper" && (
        <>
          <Separator />
          <MenuGroup
            id="language"
            open={open}
            onToggle={toggle}
            minWidth={200}
            title="Speech language"
            label={
              <>
                <Globe size={12} aria-hidden="true" />
                {languageButtonLabel(settings.language)}
              </>
            }
          >
            <MenuItem
              checked={settings.language === "auto"}
              onSelect={() => chooseLanguage("auto")}
              right={<span className="rounded bg-primary/15 px-1 text-[9px] font-semibold text-primary">Beta</span>}
            >
              Auto-detect
            </MenuItem>
            <Divider />
            {recent.length === 0 && <p className="px-2 py-1.5 text-foreground-muted">No recent languages</p>}
            {recent.map((l) => (
              <MenuItem
                key={l.code}
                checked={l.code === settings.language}
                onSelect={() => chooseLanguage(l.code)}
                right={l.nativeLabel !== l.label ? l.nativeLabel : undefined}
              >
                {l.label}
              </MenuItem>
            ))}
            <Divider />
            <MenuItem onSelect={() => openSettings("speech")}>More languages…</MenuItem>
          </MenuGroup>
        </>
      )}
      <Separator />

      <MenuGroup
        id="provider"
        open={open}
        onToggle={toggle}
        minWidth={180}
        label={`Provider: ${findProvider(activeProvider).name}`}
      >
        {providers.entries.map((p) => (
          <MenuItem
            key={p.id}
            checked={p.id === activeProvider}
            onSelect={() => {
              close();
              void useProviderStore.getState().setProvider(p.id);
            }}
          >
            {p.name}
          </MenuItem>
        ))}
        {providers.more && (
          <>
            <Divider />
            <MenuItem onSelect={() => openSettings("ai")}>More providers…</MenuItem>
          </>
        )}
      </MenuGroup>
      <Separator />

      <MenuGroup
        id="paste"
        open={open}
        onToggle={toggle}
        minWidth={160}
        label={
          <>
            <span
              aria-hidden="true"
              className={`h-1.5 w-1.5 rounded-full ${settings.autoPaste ? "bg-success" : "bg-foreground-muted"}`}
            />
            {settings.autoPaste ? "Auto-paste" : "Clipboard only"}
          </>
        }
      >
        {[true, false].map((value) => (
          <MenuItem
            key={String(value)}
            checked={settings.autoPaste === value}
            onSelect={() => {
              close();
              if (settings.autoPaste !== value) settings.toggleAutoPaste();
            }}
          >
            {value ? "Auto-paste" : "Clipboard only"}
          </MenuItem>
        ))}
      </MenuGroup>

      <p className="ml-auto pr-3 font-mono text-[10px] text-foreground-muted">{spacedHotkey(settings.hotkey)}</p>
    </footer>
  );
}
