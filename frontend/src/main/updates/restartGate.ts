// When "Restart to update" may restart: not while a model download is
// running, since the restart would throw it away. A download counts as
// running while its last progress event is less than 15 s old; the install
// then waits for the download's completion event, or for 15 s without
// progress (noticed by a check every 3 s).
//
// Single script thread; the clock is handed in so tests can move it.

export const DOWNLOAD_FRESH_MS = 15_000;
export const STALENESS_CHECK_MS = 3_000;

/** What the banner shows while the restart waits. */
export interface PendingRestart {
  model: string;
  /** whole percent */
  progress: number;
}

export interface RestartGateOptions {
  /** milliseconds */
  now: () => number;
  /** starts the install (the banner reports its failure) */
  install: () => void;
  /** the pending display changed (null: none) */
  onPending: (pending: PendingRestart | null) => void;
}

export class RestartGate {
  private last: { model: string; progress: number; at: number } | null = null;
  private waiting = false;

  constructor(private readonly options: RestartGateOptions) {}

  /** A `model-download-progress` event. */
  progress(model: string, percentage: number): void {
    const progress = Math.round(percentage);
    this.last = { model, progress, at: this.options.now() };
    if (this.waiting) this.options.onPending({ model, progress });
  }

  /** A `model-download-complete` event. */
  complete(): void {
    this.last = null;
    this.runPending();
  }

  /** The 3-second check. */
  check(): void {
    if (this.last !== null && !this.downloading()) this.last = null;
    if (this.last === null) this.runPending();
  }

  /** "Restart to update": installs now, or returns true when it waits for a download. */
  restart(): boolean {
    if (this.downloading()) {
      this.waiting = true;
      this.options.onPending({ model: this.last!.model, progress: this.last!.progress });
      return true;
    }
    this.options.install();
    return false;
  }

  get restartPending(): boolean {
    return this.waiting;
  }

  private downloading(): boolean {
    return this.last !== null && this.options.now() - this.last.at < DOWNLOAD_FRESH_MS;
  }

  private runPending(): void {
    if (!this.waiting) return;
    this.waiting = false;
    this.options.onPending(null);
    this.options.install();
  }
}
