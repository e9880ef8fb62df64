// The "dictionary" view: find-and-replace pairs applied to every transcript
// and vocabulary hints for the speech engine, both kept in the native
// settings through DictionaryStore. A refused save brings the list back and
// shows why; the fields keep what was typed until it has been saved.

import { BookOpen, Plus, Trash2, Type, X } from "lucide-react";
import { motion } from "motion/react";
import { useState, type FormEvent, type ReactNode } from "react";
import { useDictionaryStore } from "../../lib/stores/dictionaryStore";
import { cardEntrance } from "../components/motion";
import { stableKey } from "../components/stableKey";

export function DictionaryView() {
  const replacements = useDictionaryStore((s) => s.replacements);
  const vocabulary = useDictionaryStore((s) => s.vocabulary);
  const saveError = useDictionaryStore((s) => s.saveError);
  const count = replacements.length + vocabulary.length;

  return (
    <section aria-label="Dictionary" className="h-full overflow-y-auto">
      <div className="mx-auto flex max-w-md flex-col gap-6 px-6 py-6">
        <header className="flex items-center gap-3">
          <h1 className="text-xl font-semibold tracking-tight">Dictionary</h1>
          {count > 0 && (
            <span className="rounded-full bg-secondary px-2 py-0.5 text-xs font-medium text-foreground-secondary">
              {count}
            </span>
          )}
        </header>

        {saveError && (
          <p role="alert" className="rounded-lg bg-warning/10 px-3 py-2 text-xs text-warning">
            {saveError}
          </p>
        )}

        <Replacements />
        <VocabularyHints />
      </div>
    </section>
  );
}

interface DictionarySectionProps {
  title: string;
  text: string;
  /** shown instead of the list when it is empty */
  empty: { icon: ReactNode; title: string; text: string } | null;
  /** the list when it holds anything */
  list: ReactNode;
  /** the add form */
  form: ReactNode;
}

/** A section of the view: heading and text, the list (or its empty tile), the add form. */
function DictionarySection({ title, text, empty, list, form }: DictionarySectionProps) {
  return (
    <div className="flex flex-col gap-3" role="group" aria-label={title}>
      <div>
        <h2 className="text-sm font-semibold">{title}</h2>
        <p className="mt-1 text-xs leading-relaxed text-foreground-muted">{text}</p>
      </div>
      {empty ? (
        <div className="surface flex flex-col items-center rounded-xl px-4 py-6 text-center">
          {empty.icon}
          <p className="mt-2 text-sm font-medium">{empty.title}</p>
          <p className="mt-0.5 text-xs text-foreground-muted">{empty.text}</p>
        </div>
      ) : (
        list
      )}
      {form}
    </div>
  );
}

const field =
  "min-w-0 flex-1 rounded-lg border border-border bg-background-secondary px-3 py-1.5 text-sm outline-none placeholder:text-foreground-faint focus:border-border-focus";
const addButton =
  "flex items-center gap-1 rounded-lg bg-primary px-3 py-1.5 text-sm font-medium text-primary-foreground hover:bg-primary-hover disabled:opacity-40";

function Replacements() {
  const replacements = useDictionaryStore((s) => s.replacements);
  const addReplacement = useDictionaryStore((s) => s.addReplacement);
  const removeReplacement = useDictionaryStore((s) => s.removeReplacement);
  const [find, setFind] = useState("");
  const [replace, setReplace] = useState("");

  async function add(event: FormEvent) {
    event.preventDefault();
    const from = find.trim();
    if (from === "") return;
    const typed = { find, replace };
    if (await addReplacement(from, replace.trim())) {
      // Only what was sent is cleared: text typed meanwhile stays.
      setFind((now) => (now === typed.find ? "" : now));
      setReplace((now) => (now === typed.replace ? "" : now));
    }
  }

  return (
    <DictionarySection
      title="Replacements"
      text="Case-insensitive whole-word find-and-replace applied after transcription, before AI processing."
      empty={
        replacements.length === 0
          ? {
              icon: <BookOpen size={22} aria-hidden className="text-accent-idle" />,
              title: "No replacements yet",
              text: "Teach Tindlewick the words it keeps mishearing.",
            }
          : null
      }
      list={
        <ul className="flex flex-col gap-1.5" aria-label="Replacement pairs">
          {replacements.map((pair, index) => (
            <motion.li
              key={stableKey(pair)}
              {...cardEntrance(index)}
              className="surface group flex items-center gap-2 rounded-lg px-3 py-2 text-sm"
            >
              <span className="min-w-0 truncate text-foreground-muted">{pair.from}</span>
              <span className="shrink-0 text-foreground-faint">→</span>
              <span className="min-w-0 flex-1 truncate">{pair.to}</span>
              <button
                type="button"
                title="Remove replacement"
                aria-label={`Remove replacement ${pair.from}`}
                className="rounded-md p-1 text-foreground-muted opacity-0 group-hover:opacity-100 hover:bg-background-hover hover:text-destructive focus-visible:opacity-100"
                onClick={() => void removeReplacement(index)}
              >
                <Trash2 size={13} aria-hidden />
              </button>
            </motion.li>
          ))}
        </ul>
      }
      form={
        <form className="flex gap-2" onSubmit={(e) => void add(e)}>
          <input aria-label="Find" placeholder="Find" value={find} onChange={(e) => setFind(e.target.value)} className={field} />
          <input
            aria-label="Replace with"
            placeholder="Replace with"
            value={replace}
            onChange={(e) => setReplace(e.target.value)}
            className={field}
          />
          <button type="submit" aria-label="Add replacement" disabled={find.trim() === ""} className={addButton}>
            <Plus size={14} aria-hidden />
            Add
          </button>
        </form>
      }
    />
  );
}

/** Keys for strings that may repeat: the term and its occurrence so far. */
function termKeys(terms: readonly string[]): string[] {
  const seen = new Map<string, number>();
  return terms.map((term) => {
    const n = seen.get(term) ?? 0;
    seen.set(term, n + 1);
    return `${n}:${term}`;
  });
}

function VocabularyHints() {
  const vocabulary = useDictionaryStore((s) => s.vocabulary);
  const addVocabWord = useDictionaryStore((s) => s.addVocabWord);
  const removeVocabWord = useDictionaryStore((s) => s.removeVocabWord);
  const [term, setTerm] = useState("");
  const keys = termKeys(vocabulary);

  async function add(event: FormEvent) {
    event.preventDefault();
    const trimmed = term.trim();
    if (trimmed === "") return;
    const typed = term;
    if (await addVocabWord(trimmed)) setTerm((now) => (now === typed ? "" : now));
  }

  return (
    <DictionarySection
      title="Vocabulary Hints"
      text="Terms injected into the Whisper prompt to improve recognition of names, jargon, or uncommon words. Changing vocabulary clears the engine cache."
      empty={
        vocabulary.length === 0
          ? {
              icon: <Type size={22} aria-hidden className="text-accent-processing" />,
              title: "No vocabulary hints yet",
              text: "Add names and jargon so Whisper hears them right the first time.",
            }
          : null
      }
      list={
        <ul className="flex flex-wrap gap-1.5" aria-label="Terms">
          {vocabulary.map((word, index) => (
            <motion.li
              key={keys[index]}
              {...cardEntrance(index)}
              className="flex items-center gap-1 rounded-full border border-border bg-background-tertiary py-0.5 pr-1 pl-2.5 text-xs"
            >
              <span>{word}</span>
              <button
                type="button"
                title="Remove term"
                aria-label={`Remove term ${word}`}
                className="rounded-full p-0.5 text-foreground-muted hover:bg-background-hover hover:text-destructive"
                onClick={() => void removeVocabWord(index)}
              >
                <X size={11} aria-hidden />
              </button>
            </motion.li>
          ))}
        </ul>
      }
      form={
        <form className="flex gap-2" onSubmit={(e) => void add(e)}>
          <input
            aria-label="Add a term"
            placeholder="Add a term"
            value={term}
            onChange={(e) => setTerm(e.target.value)}
            className={field}
          />
          <button type="submit" aria-label="Add term" disabled={term.trim() === ""} className={addButton}>
            <Plus size={14} aria-hidden />
            Add
          </button>
        </form>
      }
    />
  );
}
