// Settings › Dictation: a box to try dictation in, the hotkey, the recording
// mode, the microphone, live typing, per-application delivery, sound cues
// and voice commands.

import { Hand, Keyboard, MessageSquareText, Mic, Repeat, Volume2, VolumeX, Zap } from "lucide-react";
import { useEffect, useState } from "react";
import * as api from "../../lib/api";
import { errorText } from "../../lib/errors";
import { SYSTEM_DEFAULT, microphoneEntries } from "../../lib/microphones";
import { CAPTURE_RULES, useHotkeyCapture } from "../../lib/hotkeyCapture";
import { useSettingsStore } from "../../lib/stores/settingsStore";
import type { PasteOverride } from "../../lib/types";
import { CardText, SettingButton, SettingsCard } from "./SettingsCard";
import { addPasteOverride, removePasteOverride, spacedHotkey } from "./settingsText";
import { useNativeSetting } from "./useNativeSetting";
import { ThemedSelect } from "../components/ThemedSelect";

export interface DictationTabProps {
  hotkey: string;
  onHotkeyChanged: (hotkey: string) => void;
}

const DEFAULT_HOTKEY_TEXT = "Ctrl + Shift + Space";

export function DictationTestBox({ hotkey }: { hotkey: string }) {
  const [text, setText] = useState("");
  const [focused, setFocused] = useState(false);
  const words = text.trim() === "" ? 0 : text.trim().split(/\s+/).length;
  return (
    <section aria-label="Try dictation here" className="surface space-y-3 rounded-xl p-4">
      <div className="flex items-start gap-3">
        <Mic aria-hidden="true" className="mt-0.5 h-5 w-5 shrink-0 text-primary" />
        <div>
          <h2 className="text-sm font-semibold text-foreground">Try dictation here</h2>
          <p className="mt-0.5 text-xs text-foreground-secondary">
            Click in the box below, press{" "}
            <kbd className="keycap rounded border border-border bg-secondary px-1.5 py-0.5 font-mono text-[11px] text-foreground">
              {hotkey || DEFAULT_HOTKEY_TEXT}
            </kbd>
            , say something. Your transcript appears right here.
          </p>
        </div>
      </div>
      <textarea
        aria-label="Dictation test box"
        rows={3}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onFocus={() => setFocused(true)}
        onBlur={() => setFocused(false)}
        placeholder={focused ? "Press your hotkey and speak…" : "Click here, then press your hotkey"}
        className={`w-full resize-none rounded-lg border bg-background-secondary px-3 py-2 text-sm text-foreground placeholder:text-foreground-faint focus:outline-none ${
          focused ? "border-border-focus" : "border-border"
        }`}
      />
      {text.trim() !== "" && (
        <div className="flex items-center justify-between text-xs text-foreground-muted">
          <span>{words} words transcribed</span>
          <button type="button" onClick={() => setText("")} className="text-accent underline underline-offset-2">
            Clear
          </button>
        </div>
      )}
    </section>
  );
}

function HotkeyCard({ hotkey, onHotkeyChanged }: DictationTabProps) {
  const [capturing, setCapturing] = useState(false);
  const [captured, setCaptured] = useState("");
  const [error, setError] = useState("");

  useHotkeyCapture(capturing, CAPTURE_RULES.settings, (outcome) => {
    if (outcome.kind === "error") setError(outcome.message);
    else if (outcome.kind === "captured") {
      setCaptured(outcome.hotkey);
      setError("");
    }
  });

  const end = () => {
    setCapturing(false);
    setCaptured("");
    setError("");
  };

  const save = async () => {
    try {
      await api.setHotkey(captured);
      onHotkeyChanged(captured);
      end();
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  return (
    <SettingsCard title="Hotkey">
      {capturing ? (
        <div className="space-y-2">
          <div
            aria-live="polite"
            className="rounded-lg border border-dashed border-border-focus bg-background-secondary px-3 py-2 text-center font-mono text-sm text-foreground"
          >
            {captured ? spacedHotkey(captured) : "Press a key combination…"}
          </div>
          {error && (
            <p role="alert" className="text-xs text-destructive">
              {error}
            </p>
          )}
          <div className="flex gap-2">
            <button
              type="button"
              disabled={captured === ""}
              onClick={() => void save()}
              className="rounded-lg bg-primary px-3 py-1.5 text-sm font-medium text-primary-foreground hover:bg-primary-hover disabled:opacity-50"
            >
              Save
            </button>
            <button
              type="button"
              onClick={end}
              className="rounded-lg border border-border px-3 py-1.5 text-sm text-foreground hover:bg-background-hover"
            >
              Cancel
            </button>
          </div>
        </div>
      ) : (
        <div className="flex items-center gap-3">
          <Keyboard aria-hidden="true" className="h-4 w-4 text-foreground-secondary" />
          <span aria-label="Current hotkey" className="flex-1 font-mono text-sm text-foreground">
            {spacedHotkey(hotkey)}
          </span>
          <button
            type="button"
            onClick={() => setCapturing(true)}
            className="rounded-lg border border-border px-3 py-1.5 text-sm text-foreground hover:bg-background-hover"
          >
            Change
          </button>
        </div>
      )}
      <CardText>Global shortcut to start/stop recording.</CardText>
    </SettingsCard>
  );
}

function MicrophoneCard() {
  const devices = useSettingsStore((s) => s.devices);
  const selected = useSettingsStore((s) => s.selectedDevice);
  const chooseDevice = useSettingsStore((s) => s.chooseDevice);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    const settings = useSettingsStore.getState();
    void settings.refreshDevices("Failed to load audio devices:");
    void settings.refreshSelectedDevice("Failed to load selected audio device:");
  }, []);

  const choose = async (value: string) => {
    setError(null);
    const refusal = await chooseDevice(value === SYSTEM_DEFAULT ? null : value, "Failed to save selected audio device:");
    if (refusal !== null) setError(`Couldn't save the microphone: ${errorText(refusal)}`);
  };

  return (
    <SettingsCard title="Microphone">
      <ThemedSelect
        aria-label="Microphone"
        value={selected ?? SYSTEM_DEFAULT}
        onChange={(e) => void choose(e.target.value)}
      >
        {microphoneEntries(devices, selected).map((entry) => (
          <option key={entry.value} value={entry.value}>
            {entry.text}
          </option>
        ))}
      </ThemedSelect>
      {error !== null && (
        <p role="alert" className="text-xs text-destructive">
          {error}
        </p>
      )}
      <CardText>Pick the microphone Tindlewick should record from. Defaults to the system default.</CardText>
    </SettingsCard>
  );
}

function PasteOverridesCard() {
  const overrides = useNativeSetting<PasteOverride[]>({
    initial: [],
    load: api.getPasteOverrides,
    loadFailed: "Failed to read paste overrides:",
    save: api.setPasteOverrides,
    saveFailed: "Failed to save paste overrides:",
  });
  const [name, setName] = useState("");
  const [method, setMethod] = useState<PasteOverride["method"]>("type");

  const add = () => {
    const next = addPasteOverride(overrides.value, name, method);
    if (next === null) return;
    setName("");
    void overrides.set(next);
  };

  return (
    <SettingsCard title="Delivery Overrides">
      <CardText>
        Tindlewick pastes through the clipboard by default. If an app still loses the text, add its name here and
        choose <span className="font-medium text-foreground">Type</span> to have the words typed in as keystrokes
        instead. Use the app's program name, for example <span className="font-mono text-foreground">slack</span>, or
        its window class.
      </CardText>
      {overrides.value.length > 0 && (
        <ul aria-label="Delivery overrides" className="divide-y divide-border rounded-lg border border-border">
          {overrides.value.map((row, i) => (
            <li key={`${row.exe}-${i}`} className="flex items-center gap-3 px-3 py-1.5 text-sm">
              <span className="flex-1 font-mono text-foreground">{row.exe}</span>
              <span className="text-xs text-foreground-secondary">{row.method === "type" ? "Type" : "Paste"}</span>
              <button
                type="button"
                aria-label={`Remove override for ${row.exe}`}
                onClick={() => void overrides.set(removePasteOverride(overrides.value, row.exe))}
                className="rounded px-2 py-0.5 text-xs text-destructive hover:bg-destructive/10"
              >
                Remove
              </button>
            </li>
          ))}
        </ul>
      )}
      <form
        className="flex gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          add();
        }}
      >
        <input
          type="text"
          aria-label="App name"
          placeholder="App name"
          spellCheck={false}
          value={name}
          onChange={(e) => setName(e.target.value)}
          className="min-w-0 flex-1 rounded-lg border border-border bg-background-secondary px-3 py-1.5 text-sm text-foreground placeholder:text-foreground-faint focus:border-border-focus focus:outline-none"
        />
        <ThemedSelect
          aria-label="Delivery method"
          value={method}
          onChange={(e) => setMethod(e.target.value as PasteOverride["method"])}
          className="py-1.5"
        >
          <option value="type">Type</option>
          <option value="paste">Paste</option>
        </ThemedSelect>
        <button
          type="submit"
          disabled={name.trim() === ""}
          className="rounded-lg border border-border px-3 py-1.5 text-sm text-foreground hover:bg-background-hover disabled:opacity-50"
        >
          Add
        </button>
      </form>
    </SettingsCard>
  );
}

export function DictationTab({ hotkey, onHotkeyChanged }: DictationTabProps) {
  const recordingMode = useSettingsStore((s) => s.recordingMode);
  const changeRecordingMode = useSettingsStore((s) => s.changeRecordingMode);
  useEffect(() => void useSettingsStore.getState().refreshRecordingMode("Failed to load recording mode:"), []);
  const liveTyping = useNativeSetting<boolean>({
    initial: false,
    load: api.getLiveTyping,
    loadFailed: "Failed to read live-typing setting:",
    save: api.setLiveTyping,
    saveFailed: "Failed to toggle live typing:",
  });
  const soundCues = useNativeSetting<boolean>({
    initial: false,
    load: api.getSoundCues,
    loadFailed: "Failed to read sound-cues setting:",
    save: api.setSoundCues,
    saveFailed: "Failed to toggle sound cues:",
  });
  const voiceCommands = useNativeSetting<boolean>({
    initial: false,
    load: api.getVoiceCommands,
    loadFailed: "Failed to read voice-commands setting:",
    save: api.setVoiceCommands,
    saveFailed: "Failed to toggle voice commands:",
  });
  const pushToTalk = recordingMode === "push_to_talk";

  return (
    <div className="space-y-4">
      <DictationTestBox hotkey={hotkey} />
      <HotkeyCard hotkey={hotkey} onHotkeyChanged={onHotkeyChanged} />

      <SettingsCard title="Recording Mode">
        <SettingButton
          icon={pushToTalk ? Hand : Repeat}
          label={pushToTalk ? "Push to talk" : "Toggle"}
          hint={pushToTalk ? "Click for toggle" : "Click for push to talk"}
          onClick={() => void changeRecordingMode(pushToTalk ? "toggle" : "push_to_talk", "Failed to set recording mode:")}
        />
        <CardText>
          {pushToTalk
            ? "Hold the hotkey to record, release to transcribe."
            : "Press the hotkey to start recording, press again to stop and transcribe."}
        </CardText>
      </SettingsCard>

      <MicrophoneCard />

      <SettingsCard
        label="Live Typing"
        title={
          <>
            Live Typing
            <span className="rounded bg-warning/15 px-1.5 py-px text-[10px] tracking-normal text-warning normal-case">
              Experimental
            </span>
          </>
        }
      >
        <SettingButton
          icon={Zap}
          label={liveTyping.value ? "Live typing on" : "Live typing off"}
          hint={liveTyping.value ? "Click to turn off" : "Click to turn on"}
          pressed={liveTyping.value}
          onClick={() => void liveTyping.set(!liveTyping.value)}
        />
        <CardText>
          Shows a live, self-correcting preview in the pill as you speak. Only active for raw dictation (no processing
          mode). The final text is still inserted when you finish.
        </CardText>
      </SettingsCard>

      <PasteOverridesCard />

      <SettingsCard title="Sound Cues">
        <SettingButton
          icon={soundCues.value ? Volume2 : VolumeX}
          label={soundCues.value ? "Sound cues on" : "Sound cues off"}
          hint={soundCues.value ? "Click to turn off" : "Click to turn on"}
          pressed={soundCues.value}
          onClick={() => void soundCues.set(!soundCues.value)}
        />
        <CardText>
          Plays short tones when recording starts, stops, and when your text is inserted — useful when the pill is out of
          view.
        </CardText>
      </SettingsCard>

      <SettingsCard title="Voice Commands">
        <SettingButton
          icon={MessageSquareText}
          label={voiceCommands.value ? "Voice commands on" : "Voice commands off"}
          hint={voiceCommands.value ? "Click to turn off" : "Click to turn on"}
          pressed={voiceCommands.value}
          onClick={() => void voiceCommands.set(!voiceCommands.value)}
        />
        <CardText>
          End a dictation with <span className="font-medium text-foreground">“send it”</span> and Tindlewick drops those
          two words, pastes the rest, then presses Return for you — a message goes without touching the keyboard. Only
          the very end of a dictation counts; “send it” mid-sentence is just words. Off by default.
        </CardText>
      </SettingsCard>
    </div>
  );
}
