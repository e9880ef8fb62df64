// The "modes" view: the built-in processing modes and the user's custom
// modes, each with an optional hotkey that runs one dictation in that mode;
// custom modes are added, edited and deleted here. The main hotkey (mode
// "None") is read when the view opens; saving it here also tells the frame,
// so every caption shows the new combination.

import { AlertTriangle, Pencil, Plus, Trash2 } from "lucide-react";
import { motion } from "motion/react";
import { useEffect, useRef, useState } from "react";
import * as api from "../../lib/api";
import { errorText } from "../../lib/errors";
import { useProviderStore } from "../../lib/stores/providerStore";
import { useSettingsStore } from "../../lib/stores/settingsStore";
import { PROCESSING_MODES } from "../../lib/tables/processingModes";
import type { CustomMode } from "../../lib/types";
import { cardEntrance } from "../components/motion";
import { HotkeyEditor } from "../modes/HotkeyEditor";

export interface ModesViewProps {
  /**
   * Tells the frame the main hotkey was saved here, so that the settings
   * store holds it and every caption, the status bar and the hints show the
   * new combination.
   */
  onHotkeyChanged: (hotkey: string) => void;
}

/** The longest prompt the form takes, in characters (the native limit is 2,000 bytes). */
export const PROMPT_MAX_CHARS = 2000;

type FormTarget = { kind: "add" } | { kind: "edit"; id: string } | null;

export function ModesView({ onHotkeyChanged }: ModesViewProps) {
  const customModes = useProviderStore((s) => s.customModes);
  const mainHotkey = useSettingsStore((s) => s.hotkey);
  const [form, setForm] = useState<FormTarget>(null);
  const [name, setName] = useState("");
  const [prompt, setPrompt] = useState("");
  const [formError, setFormError] = useState("");
  const [saving, setSaving] = useState(false);

  async function saveMainHotkey(hotkey: string) {
    await api.setHotkey(hotkey);
    onHotkeyChanged(hotkey);
  }

  function openAdd() {
    setForm({ kind: "add" });
    setName("");
    setPrompt("");
    setFormError("");
  }

  function openEdit(mode: CustomMode) {
    setForm({ kind: "edit", id: mode.id });
    setName(mode.name);
    setPrompt(mode.system_prompt);
    setFormError("");
  }

  function closeForm() {
    setForm(null);
    setName("");
    setPrompt("");
    setFormError("");
  }

  async function submit() {
    if (!form || name.trim() === "" || prompt.trim() === "") return;
    setSaving(true);
    try {
      const store = useProviderStore.getState();
      if (form.kind === "add") await store.addCustomMode(name, prompt);
      else await store.updateCustomMode(form.id, name, prompt);
      closeForm();
    } catch (e) {
      setFormError(errorText(e));
    } finally {
      setSaving(false);
    }
  }

  async function remove(id: string) {
    if (form?.kind === "edit" && form.id === id) closeForm();
    try {
      await useProviderStore.getState().deleteCustomMode(id);
    } catch (e) {
      console.error("Failed to delete custom mode:", e);
    }
  }

  const formProps = {
    name,
    prompt,
    error: formError,
    saving,
    onName: setName,
    onPrompt: setPrompt,
    onCancel: closeForm,
    onSave: () => void submit(),
  };

  return (
    <section aria-label="Modes" className="h-full overflow-y-auto">
      <div className="mx-auto flex max-w-md flex-col gap-5 px-6 py-6">
        <header>
          <h1 className="text-xl font-semibold tracking-tight">Modes</h1>
          <p className="mt-1.5 text-xs leading-relaxed text-foreground-muted">
            How your dictation is processed. Assign an optional hotkey to any mode to run a one-off dictation in it —
            your active mode won't change. <strong className="font-semibold text-foreground-secondary">None</strong> is
            plain transcription and uses your main hotkey.
          </p>
        </header>

        <div className="flex flex-col gap-2" role="group" aria-label="Built-in">
          <h2 className="text-xs font-medium tracking-wide text-foreground-muted uppercase">Built-in</h2>
          <ul className="flex flex-col gap-2">
            {PROCESSING_MODES.map((mode) => (
              <li key={mode.id} className="surface flex items-start gap-3 rounded-xl p-3.5" aria-label={mode.name}>
                <div className="min-w-0 flex-1">
                  <p className="text-sm font-medium">{mode.name}</p>
                  <p className="mt-0.5 line-clamp-2 text-xs text-foreground-muted">{mode.description}</p>
                </div>
                <HotkeyCell modeId={mode.id} modeName={mode.name} mainHotkey={mainHotkey} onSaveMain={saveMainHotkey} />
              </li>
            ))}
          </ul>
        </div>

        <div className="flex flex-col gap-2" role="group" aria-label="Custom">
          <div className="flex items-center gap-2">
            <h2 className="text-xs font-medium tracking-wide text-foreground-muted uppercase">Custom</h2>
            {customModes.length > 0 && (
              <span className="rounded-full bg-secondary px-1.5 py-px text-[10px] font-medium text-foreground-secondary">
                {customModes.length}
              </span>
            )}
          </div>
          <ul className="flex flex-col gap-2">
            {customModes.map((mode, index) =>
              form?.kind === "edit" && form.id === mode.id ? (
                <li key={mode.id} aria-label={`Edit ${mode.name}`}>
                  <ModeForm {...formProps} namePlaceholder="Mode name" promptPlaceholder="System prompt…" />
                </li>
              ) : (
                <motion.li
                  key={mode.id}
                  {...cardEntrance(index)}
                  className="surface group flex items-start gap-3 rounded-xl p-3.5"
                  aria-label={mode.name}
                >
                  <div className="min-w-0 flex-1">
                    <p className="text-sm font-medium break-words">{mode.name}</p>
                    <p className="mt-0.5 line-clamp-2 text-xs break-words text-foreground-muted">{mode.system_prompt}</p>
                    <div className="mt-2 flex">
                      <HotkeyCell modeId={mode.id} modeName={mode.name} mainHotkey={mainHotkey} onSaveMain={saveMainHotkey} />
                    </div>
                  </div>
                  <div className="flex shrink-0 gap-0.5 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100">
                    <button
                      type="button"
                      title="Edit mode"
                      aria-label={`Edit mode ${mode.name}`}
                      onClick={() => openEdit(mode)}
                      className="rounded-md p-1.5 text-foreground-muted hover:bg-background-hover hover:text-foreground"
                    >
                      <Pencil size={13} aria-hidden />
                    </button>
                    <button
                      type="button"
                      title="Delete mode"
                      aria-label={`Delete mode ${mode.name}`}
                      onClick={() => void remove(mode.id)}
                      className="rounded-md p-1.5 text-foreground-muted hover:bg-background-hover hover:text-destructive"
                    >
                      <Trash2 size={13} aria-hidden />
                    </button>
                  </div>
                </motion.li>
              ),
            )}
          </ul>
          {form?.kind === "add" ? (
            <div role="group" aria-label="New custom mode">
              <ModeForm
                {...formProps}
                namePlaceholder="Mode name (e.g. Teams Message)"
                promptPlaceholder="System prompt — instructions for how the AI should process the text…"
              />
            </div>
          ) : (
            <button
              type="button"
              onClick={openAdd}
              className="flex items-center justify-center gap-1.5 rounded-xl border border-dashed border-border py-2.5 text-sm text-foreground-muted hover:border-border-hover hover:text-foreground"
            >
              <Plus size={14} aria-hidden />
              Add custom mode
            </button>
          )}
        </div>
      </div>
    </section>
  );
}

interface HotkeyCellProps {
  modeId: string;
  modeName: string;
  mainHotkey: string | null;
  onSaveMain: (hotkey: string) => Promise<void>;
}

function HotkeyCell({ modeId, modeName, mainHotkey, onSaveMain }: HotkeyCellProps) {
  const hotkey = useProviderStore((s) => s.modeHotkeys[modeId]);
  const providerNone = useProviderStore((s) => s.activeProvider === "none");
  const bind = useProviderStore((s) => s.setModeHotkeyBinding);

  if (modeId === "none") return <HotkeyEditor value={mainHotkey} onSave={onSaveMain} name={modeName} />;
  return (
    <div className="flex flex-col items-end gap-1">
      <HotkeyEditor
        value={hotkey ?? null}
        onSave={(combination) => bind(modeId, combination)}
        onClear={() => bind(modeId, null)}
        name={modeName}
      />
      {providerNone && hotkey && (
        <p className="flex items-center text-[11px] text-warning">
          <AlertTriangle size={11} aria-hidden className="mr-1" />
          Needs a provider (Settings)
        </p>
      )}
    </div>
  );
}

interface ModeFormProps {
  name: string;
  prompt: string;
  error: string;
  saving: boolean;
  namePlaceholder: string;
  promptPlaceholder: string;
  onName: (name: string) => void;
  onPrompt: (prompt: string) => void;
  onCancel: () => void;
  onSave: () => void;
}

function ModeForm(props: ModeFormProps) {
  const canSave = props.name.trim() !== "" && props.prompt.trim() !== "" && !props.saving;
  const form = useRef<HTMLFormElement>(null);
  const nameField = useRef<HTMLInputElement>(null);
  // The form opens at the end of a list that can reach below the window:
  // bring the whole of it into view, with the name field ready for typing.
  useEffect(() => {
    form.current?.scrollIntoView?.({ block: "nearest" });
    nameField.current?.focus({ preventScroll: true });
  }, []);
  return (
    <form
      ref={form}
      className="surface flex flex-col gap-2 rounded-xl p-3.5"
      onSubmit={(e) => {
        e.preventDefault();
        if (canSave) props.onSave();
      }}
    >
      <input
        ref={nameField}
        aria-label="Mode name"
        placeholder={props.namePlaceholder}
        value={props.name}
        onChange={(e) => props.onName(e.target.value)}
        className="rounded-lg border border-border bg-background-secondary px-3 py-1.5 text-sm outline-none placeholder:text-foreground-faint focus:border-border-focus"
      />
      <textarea
        aria-label="System prompt"
        placeholder={props.promptPlaceholder}
        rows={3}
        maxLength={PROMPT_MAX_CHARS}
        value={props.prompt}
        onChange={(e) => props.onPrompt(e.target.value)}
        className="resize-none rounded-lg border border-border bg-background-secondary px-3 py-1.5 text-sm outline-none placeholder:text-foreground-faint focus:border-border-focus"
      />
      <div className="flex items-center gap-2">
        <span className="flex-1 text-[11px] tabular-nums text-foreground-faint" aria-label="Prompt length">
          {props.prompt.length}/{PROMPT_MAX_CHARS}
        </span>
        <button
          type="button"
          onClick={props.onCancel}
          className="rounded-lg px-3 py-1 text-xs font-medium text-foreground-secondary hover:bg-background-hover"
        >
          Cancel
        </button>
        <button
          type="submit"
          disabled={!canSave}
          className="rounded-lg bg-primary px-3 py-1 text-xs font-medium text-primary-foreground hover:bg-primary-hover disabled:opacity-40"
        >
          Save
        </button>
      </div>
      {props.error && (
        <p role="alert" className="text-xs break-words text-destructive">
          {props.error}
        </p>
      )}
    </form>
  );
}
