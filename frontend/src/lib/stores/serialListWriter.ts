// One list kept in the native settings and edited from the page: edits show
// at once and are saved one at a time, each applied to the list the native
// side last accepted. A refused edit is dropped and the screen shows the
// accepted list with the edits still waiting on top, so a late refusal never
// takes a later edit with it, and a later save never carries a refused edit.
//
// Single script thread: edits, answers and `reset` interleave only at awaits.

/** An edit: the new list from the list it is applied to. */
export type ListEdit<T> = (list: readonly T[]) => T[];

export interface SerialListWriter<T> {
  /** Shows the edit at once; resolves once it was saved (true) or refused (false). */
  edit(change: ListEdit<T>): Promise<boolean>;
  /** Takes `list` as the native side's list (read at start-up). */
  reset(list: T[]): void;
  /** The list on screen: the accepted one with the waiting edits applied. */
  current(): T[];
}

export interface SerialListWriterOptions<T> {
  /** Saves the whole list; rejects with the native error. */
  send(list: T[]): Promise<unknown>;
  /** Puts the list on screen. */
  show(list: T[]): void;
  /** Reports a refused edit. */
  refused(error: unknown): void;
}

export function createSerialListWriter<T>(options: SerialListWriterOptions<T>): SerialListWriter<T> {
  let accepted: T[] = [];
  const waiting: Array<{ change: ListEdit<T>; settled: (saved: boolean) => void }> = [];
  let saving = false;

  const current = () => waiting.reduce<T[]>((list, w) => w.change(list), accepted);

  async function drain() {
    if (saving) return;
    saving = true;
    while (waiting.length > 0) {
      const next = waiting[0];
      const list = next.change(accepted);
      let saved = false;
      try {
        await options.send(list);
        accepted = list;
        saved = true;
      } catch (error) {
        options.refused(error);
      }
      waiting.shift();
      options.show(current());
      next.settled(saved);
    }
    saving = false;
  }

  return {
    edit(change) {
      const done = new Promise<boolean>((settled) => waiting.push({ change, settled }));
      options.show(current());
      void drain();
      return done;
    },
    reset(list) {
      accepted = list;
      options.show(current());
    },
    current,
  };
}

/** Appends `item`. */
export function appendEdit<T>(item: T): ListEdit<T> {
  return (list) => [...list, item];
}

/**
 * Removes the item the user saw at `index` of `shown`, wherever it stands in
 * the list the edit is applied to (the same occurrence of an equal value).
 */
export function removeEdit<T>(shown: readonly T[], index: number): ListEdit<T> {
  if (index < 0 || index >= shown.length) return (list) => [...list];
  const item = shown[index];
  const occurrence = shown.slice(0, index).filter((v) => v === item).length;
  return (list) => {
    let seen = 0;
    const at = list.findIndex((v) => v === item && seen++ === occurrence);
    return at < 0 ? [...list] : [...list.slice(0, at), ...list.slice(at + 1)];
  };
}

/** Replaces the whole list. */
export function replaceEdit<T>(next: readonly T[]): ListEdit<T> {
  return () => [...next];
}
