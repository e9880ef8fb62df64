// Step 6: the three steps of a dictation, and automatic pasting.

import { Keyboard, Mic, Sparkles, Type } from "lucide-react";
import { StepHeader } from "./StepHeader";

const TILES = [
  { icon: Keyboard, title: "Press your hotkey", text: "Activate recording from anywhere" },
  { icon: Mic, title: "Speak", text: "Say what you want to type" },
  { icon: Type, title: "Text at cursor", text: "Transcription appears instantly" },
];

export function HowItWorksStep({ autoPaste, onToggleAutoPaste }: { autoPaste: boolean; onToggleAutoPaste: () => void }) {
  return (
    <div className="flex flex-col gap-5">
      <StepHeader
        icon={<Sparkles size={26} aria-hidden="true" />}
        title="How it works"
        subtitle="Three simple steps to voice-powered typing."
      />
      <div className="grid grid-cols-3 gap-2">
        {TILES.map(({ icon: Icon, title, text }) => (
          <div key={title} className="flex flex-col items-center gap-1 rounded-xl border border-border p-3 text-center">
            <Icon size={20} className="text-primary" aria-hidden="true" />
            <span className="text-sm font-medium text-foreground">{title}</span>
            <span className="text-xs text-foreground-secondary">{text}</span>
          </div>
        ))}
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={autoPaste}
        aria-label="Auto-paste"
        onClick={onToggleAutoPaste}
        className="flex items-center gap-3 rounded-xl border border-border p-3 text-left hover:bg-background-hover"
      >
        <span className="flex-1">
          <span className="block text-sm font-medium text-foreground">Auto-paste</span>
          <span className="block text-xs text-foreground-secondary">Automatically paste text at your cursor</span>
        </span>
        <span
          aria-hidden="true"
          className={`relative h-5 w-9 rounded-full transition-colors ${autoPaste ? "bg-primary" : "bg-background-tertiary"}`}
        >
          <span
            className={`absolute top-0.5 h-4 w-4 rounded-full bg-white transition-all ${autoPaste ? "left-[18px]" : "left-0.5"}`}
          />
        </span>
      </button>
    </div>
  );
}
