// The "history" view. A placeholder until the view itself is built; it takes no
// properties from the frame.

export function HistoryView() {
  return (
    <section aria-label="History" className="p-6">
      <h1 className="text-xl font-semibold">History</h1>
    </section>
  );
}
