// "Shown at once, put back when refused": the one way a page changes a value
// the native side keeps. The value is shown before the native side answers;
// a refusal is logged and puts back the value shown before, unless a later
// change has replaced it meanwhile (that later change stays).

export interface Shown<T> {
  /** the value on screen now */
  read(): T;
  show(value: T): void;
}

/** Shows `next` and saves it; resolves with the refusal, or null once accepted. */
export async function changeOptimistically<T>(
  shown: Shown<T>,
  next: T,
  save: (value: T) => Promise<unknown>,
  failure: string,
): Promise<unknown> {
  const before = shown.read();
  shown.show(next);
  try {
    await save(next);
    return null;
  } catch (error) {
    console.error(failure, error);
    if (Object.is(shown.read(), next)) shown.show(before);
    return error ?? "refused";
  }
}
