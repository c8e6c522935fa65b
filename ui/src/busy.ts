// The page's busy state: commands run off the window's thread, so the page stays usable while
// one works; after a short moment it says so, and it stops saying so when the last one ends.

export interface BusyTimers {
  set(callback: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const browserTimers: BusyTimers = {
  set: (callback, ms) => setTimeout(callback, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** Counts the calls in flight and reports busy once one has run for `delayMs`. */
export class BusyTracker {
  private pending = 0;
  private timer: unknown = null;
  private shown = false;

  constructor(
    private readonly onChange: (busy: boolean) => void,
    private readonly delayMs = 300,
    private readonly timers: BusyTimers = browserTimers,
  ) {}

  /** Tracks one call until its promise settles; returns the same outcome. */
  async track<T>(call: Promise<T>): Promise<T> {
    this.pending++;
    if (this.pending === 1 && this.timer === null) {
      this.timer = this.timers.set(() => {
        this.timer = null;
        if (this.pending > 0) this.show(true);
      }, this.delayMs);
    }
    try {
      return await call;
    } finally {
      this.pending--;
      if (this.pending === 0) {
        if (this.timer !== null) this.timers.clear(this.timer);
        this.timer = null;
        this.show(false);
      }
    }
  }

  private show(busy: boolean): void {
    if (busy === this.shown) return;
    this.shown = busy;
    this.onChange(busy);
  }
}
