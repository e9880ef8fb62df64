// The "record" view: the orb that starts and stops a dictation, the captions,
// the style chip and the last result.

export interface RecordViewProps {
  /** display name of the active model, or null */
  currentModel: string | null;
  /** whether any Whisper model of the catalogue is downloaded */
  hasModel: boolean;
  /** the main hotkey as stored, e.g. "Ctrl+Shift+Space" */
  hotkey: string;
  /** opens the Settings view on its "speech" tab */
  onOpenSettings: () => void;
}

export function RecordView(_props: RecordViewProps) {
  return (
    <section aria-label="Record" className="p-6">
      <h1 className="text-xl font-semibold">Record</h1>
    </section>
  );
}
