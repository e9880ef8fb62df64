// The speech language as a text field that filters the list of languages:
// closed it shows the current language's name; focusing or typing opens the
// list; Enter picks the one entry the filter leaves; Escape or a press
// outside closes it.

import { useEffect, useRef, useState } from "react";
import { LANGUAGES } from "../../lib/tables/languages";
import { languageLabel, matchLanguages, onlyMatch } from "./settingsText";

export interface LanguagePickerProps {
  language: string;
  onLanguageChange: (code: string) => void;
}

export function LanguagePicker({ language, onLanguageChange }: LanguagePickerProps) {
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState("");
  const root = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) {
        setOpen(false);
        setFilter("");
      }
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open]);

  const choose = (code: string) => {
    setOpen(false);
    setFilter("");
    if (code !== language) onLanguageChange(code);
  };

  const matches = matchLanguages(filter);
  const option = (selected: boolean) =>
    `flex w-full items-baseline gap-2 px-3 py-1.5 text-left text-sm ${
      selected ? "bg-primary/15 text-foreground" : "text-foreground hover:bg-background-hover"
    }`;

  return (
    <div ref={root} className="relative">
      <input
        ref={input}
        type="text"
        role="combobox"
        aria-label="Speech language"
        aria-expanded={open}
        aria-controls="language-list"
        autoComplete="off"
        spellCheck={false}
        value={open ? filter : languageLabel(language)}
        placeholder={open ? `Type to filter ${LANGUAGES.length} languages…` : undefined}
        onFocus={() => {
          setOpen(true);
          setFilter("");
        }}
        onChange={(e) => {
          setOpen(true);
          setFilter(e.target.value);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            const code = open ? onlyMatch(matches) : null;
            if (code === null) return;
            e.preventDefault();
            choose(code);
            input.current?.blur();
            return;
          }
          if (e.key !== "Escape") return;
          e.preventDefault();
          setOpen(false);
          setFilter("");
          input.current?.blur();
        }}
        className="w-full rounded-lg border border-border bg-background-secondary px-3 py-2 text-sm text-foreground placeholder:text-foreground-faint focus:border-border-focus focus:outline-none"
      />
      {open && (
        <div
          id="language-list"
          role="listbox"
          aria-label="Languages"
          className="absolute z-20 mt-1 max-h-64 w-full overflow-y-auto rounded-lg border border-border bg-popover py-1 shadow-lg"
        >
          {matches.auto && (
            <>
              <button
                type="button"
                role="option"
                aria-selected={language === "auto"}
                onClick={() => choose("auto")}
                className={`${option(language === "auto")} flex-col items-start`}
              >
                <span className="flex items-center gap-2">
                  Auto-detect
                  <span className="rounded bg-accent/15 px-1 text-[10px] font-semibold text-accent">Beta</span>
                </span>
                <span className="text-xs text-foreground-muted">
                  Whisper picks the language from your audio — less accurate on short dictation.
                </span>
              </button>
              <div role="separator" className="my-1 border-t border-border" />
            </>
          )}
          {matches.languages.map((l) => (
            <button
              key={l.code}
              type="button"
              role="option"
              aria-selected={language === l.code}
              onClick={() => choose(l.code)}
              className={option(language === l.code)}
            >
              <span>{l.label}</span>
              {l.nativeLabel !== l.label && <span className="text-xs text-foreground-muted">{l.nativeLabel}</span>}
            </button>
          ))}
          {!matches.auto && matches.languages.length === 0 && (
            <p className="px-3 py-2 text-sm text-foreground-muted">No languages match "{filter}"</p>
          )}
        </div>
      )}
    </div>
  );
}
