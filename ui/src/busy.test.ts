import { describe, expect, it } from "vitest";

import { BusyTracker, type BusyTimers } from "./busy";

// Timers the test fires by hand.
function manualTimers() {
  const waiting = new Map<number, () => void>();
  let next = 0;
  const timers: BusyTimers = {
    set: (callback) => {
      waiting.set(++next, callback);
      return next;
    },
    clear: (handle) => void waiting.delete(handle as number),
  };
  const fire = () => {
    const callbacks = [...waiting.values()];
    waiting.clear();
    callbacks.forEach((callback) => callback());
  };
  return { timers, fire, waiting };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("BusyTracker", () => {
  it("says nothing about a call that ends before the delay", async () => {
    const { timers, waiting } = manualTimers();
    const changes: boolean[] = [];
    const busy = new BusyTracker((b) => changes.push(b), 300, timers);
    await busy.track(Promise.resolve(1));
    expect(changes).toEqual([]);
    expect(waiting.size).toBe(0);
  });

  it("is busy from the delay until the last of overlapping calls ends, failures included", async () => {
    const { timers, fire } = manualTimers();
    const changes: boolean[] = [];
    const busy = new BusyTracker((b) => changes.push(b), 300, timers);
    const first = deferred<number>();
    const second = deferred<number>();
    const a = busy.track(first.promise);
    const b = busy.track(second.promise);
    fire();
    expect(changes).toEqual([true]);
    first.resolve(1);
    await expect(a).resolves.toBe(1);
    expect(changes).toEqual([true]);
    second.reject(new Error("Cannot open PDF: x"));
    await expect(b).rejects.toThrow("Cannot open PDF: x");
    expect(changes).toEqual([true, false]);
  });
});
