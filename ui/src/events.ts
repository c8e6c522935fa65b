// A small typed event bus: event names and payloads live in one map, listeners are removed with
// an AbortSignal, and dispatch runs over a copy so a listener may detach itself (or another)
// while the event is being delivered.

export type Mode = "select" | "draw";

export interface ViewerEvents {
  /** A document replaced the previous one; page 1 is rendered next. */
  documentloaded: { path: string; pageCount: number };
  /** A render finished (not abandoned) and the labels show `page`. */
  pagerendered: { page: number; pageCount: number; hasText: boolean };
  /** The user moved to another page (buttons, keys, wheel, find). */
  pagechanged: { page: number };
  /** The marking tool changed. */
  modechanged: { mode: Mode };
  /** The marks list changed (an action, its undo or redo, an apply). */
  markschanged: Record<string, never>;
}

type Listener<T> = (payload: T) => void;

export class EventBus<Events extends object = ViewerEvents> {
  #listeners = new Map<keyof Events, Set<Listener<never>>>();

  on<K extends keyof Events>(name: K, listener: Listener<Events[K]>, options: { signal?: AbortSignal } = {}): void {
    const { signal } = options;
    if (signal?.aborted) return;
    let set = this.#listeners.get(name);
    if (!set) {
      set = new Set();
      this.#listeners.set(name, set);
    }
    set.add(listener as Listener<never>);
    signal?.addEventListener("abort", () => this.off(name, listener), { once: true });
  }

  off<K extends keyof Events>(name: K, listener: Listener<Events[K]>): void {
    this.#listeners.get(name)?.delete(listener as Listener<never>);
  }

  dispatch<K extends keyof Events>(name: K, payload: Events[K]): void {
    const set = this.#listeners.get(name);
    if (!set) return;
    for (const listener of [...set]) {
      // A listener removed by an earlier one during this dispatch is not called any more.
      if (set.has(listener)) (listener as Listener<Events[K]>)(payload);
    }
  }
}
