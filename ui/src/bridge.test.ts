import { describe, expect, it } from "vitest";

import { bytesOf } from "./bridge";

describe("bytesOf", () => {
  const every = Array.from({ length: 256 }, (_, i) => i);
  const base64 = (bytes: number[]) => btoa(String.fromCharCode(...bytes));

  it.each([
    ["base64 of every byte value", base64(every), every],
    ["an array of numbers", every, every],
    ["empty base64", "", []],
    ["base64 of a PDF's first bytes", "JVBERi0xLjcKJeLjz9MA", [37, 80, 68, 70, 45, 49, 46, 55, 10, 37, 226, 227, 207, 211, 0]],
  ])("reads %s byte for byte", (_, answer, expected) => {
    const bytes = bytesOf(answer as string | number[]);
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect(Array.from(bytes)).toEqual(expected);
  });

  it("decodes without Uint8Array.fromBase64 too", () => {
    const saved = (Uint8Array as unknown as { fromBase64?: unknown }).fromBase64;
    (Uint8Array as unknown as { fromBase64?: unknown }).fromBase64 = undefined;
    try {
      expect(Array.from(bytesOf(base64(every)))).toEqual(every);
    } finally {
      (Uint8Array as unknown as { fromBase64?: unknown }).fromBase64 = saved;
    }
  });
});
