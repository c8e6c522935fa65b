// WebKitGTK's ReadableStream has no async iterator; pdf.js reads text content with
// `for await (… of stream)`, so page.getTextContent() would throw without this. Installed
// before pdf.js is first used; a browser that has the iterator keeps its own.

type Iterable = ReadableStream<unknown> & { [Symbol.asyncIterator]?: unknown; values?: unknown };

async function* iterate<T>(this: ReadableStream<T>): AsyncGenerator<T, void, undefined> {
  const reader = this.getReader();
  let finished = false;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) {
        finished = true;
        return;
      }
      yield value;
    }
  } finally {
    // Leaving the loop early cancels the stream, as the standard iterator does.
    if (!finished) await reader.cancel().catch(() => undefined);
    reader.releaseLock();
  }
}

if (typeof ReadableStream !== "undefined") {
  const proto = ReadableStream.prototype as Iterable;
  if (typeof proto[Symbol.asyncIterator] !== "function") {
    Object.defineProperty(proto, Symbol.asyncIterator, { value: iterate, writable: true, configurable: true });
  }
  if (typeof proto.values !== "function") {
    Object.defineProperty(proto, "values", { value: iterate, writable: true, configurable: true });
  }
}

export {};
