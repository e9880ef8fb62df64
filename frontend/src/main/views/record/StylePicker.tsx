// The style picker: every processing mode, built-in then custom, in a card
// over the record view. Choosing a mode sets it and the provider that runs it.

import { Check, Settings as Gear, X } from "lucide-react";
import { useEffect } from "react";
import { useProviderStore } from "../../../lib/stores/providerStore";
import { allModes } from "../../../lib/tables/processingModes";

export interface StylePickerProps {
  onClose: () => void;
  /** closes the picker and opens the Settings view where modes and providers are managed */
  onManage: () => void;
}

/**
 * Sets the mode and its provider: "none" for the mode "none", else the
 * cloud provider, which the linked account (always present here) can use.
 */
export function chooseStyle(modeId: string): void {
  const store = useProviderStore.getState();
  void store.setMode(modeId);
  void store.setProvider(modeId === "none" ? "none" : "tindlewick");
}

export function StylePicker({ onClose, onManage }: StylePickerProps) {
  const customModes = useProviderStore((s) => s.customModes);
  const active = useProviderStore((s) => s.processingMode);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  return (
    <div
      data-testid="style-picker-backdrop"
      className="absolute inset-0 z-30 flex items-center justify-center bg-black/40 p-6 backdrop-blur-sm"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Choose a style"
        className="surface flex max-h-full w-full max-w-lg flex-col overflow-y-auto rounded-xl bg-popover p-4"
      >
        <div className="mb-3 flex items-center justify-between">
          <h2 className="text-base font-semibold">Choose a style</h2>
          <button
            type="button"
            aria-label="Close"
            onClick={onClose}
            className="rounded-md p-1 text-foreground-secondary hover:bg-background-hover"
          >
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <div className="grid grid-cols-2 gap-2">
          {allModes(customModes).map((mode) => {
            const selected = mode.id === active;
            return (
              <button
                key={mode.id}
                type="button"
                aria-pressed={selected}
                onClick={() => {
                  chooseStyle(mode.id);
                  onClose();
                }}
                className={`surface-hover rounded-lg border p-3 text-left ${selected ? "border-primary bg-primary/10" : "border-border"}`}
              >
                <span className={`flex items-center gap-1.5 text-sm font-medium ${selected ? "text-primary" : ""}`}>
                  {selected && <Check size={14} aria-hidden="true" />}
                  {mode.name}
                </span>
                <span className="mt-1 line-clamp-2 text-xs text-foreground-muted">{mode.description}</span>
              </button>
            );
          })}
        </div>
        <button
          type="button"
          onClick={onManage}
          className="mt-3 flex items-center justify-center gap-2 rounded-lg px-3 py-2 text-sm text-foreground-secondary hover:bg-background-hover"
        >
          <Gear size={14} aria-hidden="true" />
          Manage modes &amp; providers…
        </button>
      </div>
    </div>
  );
}
