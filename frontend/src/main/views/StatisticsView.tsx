// The "stats" view. A placeholder until the view itself is built; it takes no
// properties from the frame.

export function StatisticsView() {
  return (
    <section aria-label="Statistics" className="p-6">
      <h1 className="text-xl font-semibold">Statistics</h1>
    </section>
  );
}
