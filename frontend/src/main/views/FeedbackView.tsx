// The "feedback" view. A placeholder until the view itself is built; it takes no
// properties from the frame.

export function FeedbackView() {
  return (
    <section aria-label="Feedback" className="p-6">
      <h1 className="text-xl font-semibold">Feedback</h1>
    </section>
  );
}
