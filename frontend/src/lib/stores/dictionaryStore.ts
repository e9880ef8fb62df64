// The dictionary replacements and vocabulary hints; both lists live in the
// native settings. Edits show at once and are saved per list one at a time
// (serialListWriter.ts); a refused edit is dropped from the screen and its
// error shown as `saveError`.

import { create } from "zustand";
import * as api from "../api";
import { errorText } from "../errors";
import type { DictionaryReplacement } from "../types";
import { appendEdit, createSerialListWriter, removeEdit, replaceEdit } from "./serialListWriter";

export interface DictionaryState {
  replacements: DictionaryReplacement[];
  vocabulary: string[];
  /** the text shown after a refused save; cleared by the next edit */
  saveError: string | null;

  restore(): Promise<void>;
  /** Each edit resolves once saved (true) or refused (false); it never rejects. */
  setReplacements(list: DictionaryReplacement[]): Promise<boolean>;
  setVocabulary(list: string[]): Promise<boolean>;
  addReplacement(from: string, to: string): Promise<boolean>;
  removeReplacement(index: number): Promise<boolean>;
  addVocabWord(term: string): Promise<boolean>;
  removeVocabWord(index: number): Promise<boolean>;
}

export function createDictionaryStore() {
  return create<DictionaryState>()((set, get) => {
    const refused = (what: string) => (error: unknown) => {
      console.error(`[DictionaryStore] Failed to persist ${what}:`, error);
      set({ saveError: `Couldn't save: ${errorText(error)}` });
    };
    const replacements = createSerialListWriter<DictionaryReplacement>({
      send: api.setDictionaryReplacements,
      show: (list) => set({ replacements: list }),
      refused: refused("replacements"),
    });
    const vocabulary = createSerialListWriter<string>({
      send: api.setDictionaryVocabulary,
      show: (list) => set({ vocabulary: list }),
      refused: refused("vocabulary"),
    });
    const editReplacements = (change: Parameters<typeof replacements.edit>[0]) => {
      set({ saveError: null });
      return replacements.edit(change);
    };
    const editVocabulary = (change: Parameters<typeof vocabulary.edit>[0]) => {
      set({ saveError: null });
      return vocabulary.edit(change);
    };

    return {
      replacements: [],
      vocabulary: [],
      saveError: null,

      async restore() {
        try {
          const [r, v] = await Promise.all([api.getDictionaryReplacements(), api.getDictionaryVocabulary()]);
          replacements.reset(r);
          vocabulary.reset(v);
        } catch (error) {
          console.error("[DictionaryStore] Failed to restore:", error);
        }
      },

      setReplacements: (list) => editReplacements(replaceEdit(list)),
      setVocabulary: (list) => editVocabulary(replaceEdit(list)),
      addReplacement: (from, to) => editReplacements(appendEdit({ from, to })),
      removeReplacement: (index) => editReplacements(removeEdit(get().replacements, index)),
      addVocabWord: (term) => editVocabulary(appendEdit(term)),
      removeVocabWord: (index) => editVocabulary(removeEdit(get().vocabulary, index)),
    };
  });
}

export type DictionaryStore = ReturnType<typeof createDictionaryStore>;

export const useDictionaryStore: DictionaryStore = createDictionaryStore();
