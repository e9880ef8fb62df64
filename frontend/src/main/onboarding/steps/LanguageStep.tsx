// Step 2: the speech language, which also picks the speech model.

import { Check, Globe } from "lucide-react";
import { LANGUAGE_OPTIONS, isChosen, type LanguageOption } from "../onboardingModel";
import { StepHeader } from "./StepHeader";

export interface LanguageStepProps {
  chosen: LanguageOption | null;
  onChoose: (option: LanguageOption) => void;
}

export function LanguageStep({ chosen, onChoose }: LanguageStepProps) {
  return (
    <div className="flex flex-col gap-4">
      <StepHeader
        icon={<Globe size={26} aria-hidden="true" />}
        title="What language do you speak?"
        subtitle="We'll use the right speech model for you."
      />
      <div role="radiogroup" aria-label="Language" className="grid max-h-72 grid-cols-2 gap-2 overflow-y-auto p-1">
        {LANGUAGE_OPTIONS.map((option) => {
          const on = isChosen(option, chosen);
          return (
            <button
              key={option.label}
              type="button"
              role="radio"
              aria-checked={on}
              onClick={() => onChoose(option)}
              className={`flex items-center gap-3 rounded-xl border px-3 py-2.5 text-left text-sm transition-colors ${
                on ? "border-primary bg-primary/10 text-foreground" : "border-border text-foreground hover:bg-background-hover"
              }`}
            >
              <span aria-hidden="true" className="text-lg">
                {option.flag}
              </span>
              <span className="flex-1">{option.label}</span>
              {on && <Check size={16} className="text-primary" aria-hidden="true" />}
            </button>
          );
        })}
      </div>
      <p className="text-center text-xs text-foreground-muted">You can change this later in Settings.</p>
    </div>
  );
}
