// The "modes" view. A placeholder until the view itself is built.

export interface ModesViewProps {
  /**
   * Tells the frame the main hotkey was saved here, so every caption, the
   * status bar and the hints show the new combination.
   */
  onHotkeyChanged: (hotkey: string) => void;
}

export function ModesView(_props: ModesViewProps) {
  return (
    <section aria-label="Modes" className="p-6">
      <h1 className="text-xl font-semibold">Modes</h1>
    </section>
  );
}
