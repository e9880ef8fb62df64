// "Shown at once, put back when refused": the way a page changes a value the
// native side keeps. The value is shown before the native side answers; a
// refusal is logged and puts back the value shown before, unless a later
// change has replaced it meanwhile (that later change stays). The other way,
// for a value shown only once the native side accepted it (the recording
// mode): a refusal is logged and changes nothing shown.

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

/** Saves `next` and shows it once accepted; resolves with the refusal, or null. */
export async function changeOnceAccepted<T>(
  shown: Shown<T>,
  next: T,
  save: (value: T) => Promise<unknown>,
  failure: string,
): Promise<unknown> {
  try {
    await save(next);
  } catch (error) {
    console.error(failure, error);
    return error ?? "refused";
  }
  shown.show(next);
  return null;
}
