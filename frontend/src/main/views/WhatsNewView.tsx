// The "whats-new" view. A placeholder until the view itself is built.

export interface WhatsNewViewProps {
  /** "desktop" unless given */
  defaultFilter?: "desktop" | "all";
  /** called with the latest changelog date after a successful load: the frame clears its unread mark */
  onLatestDateResolved?: (latestDate: string) => void;
  /** list the changes since this version, or null for the whole changelog */
  sinceVersion: string | null;
}

export function WhatsNewView(_props: WhatsNewViewProps) {
  return (
    <section aria-label="What's New" className="p-6">
      <h1 className="text-xl font-semibold">What's New</h1>
    </section>
  );
}
