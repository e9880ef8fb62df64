// The "dictionary" view. A placeholder until the view itself is built; it takes no
// properties from the frame.

export function DictionaryView() {
  return (
    <section aria-label="Dictionary" className="p-6">
      <h1 className="text-xl font-semibold">Dictionary</h1>
    </section>
  );
}
