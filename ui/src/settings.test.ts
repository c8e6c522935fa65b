import { describe, expect, it } from "vitest";
import {
  compressOutputFromStored,
  fixtureFromStorage,
  removeHiddenFromStored,
  storedCompressOutput,
  storedFixture,
  storedRemoveHidden,
  storedStripMetadata,
  stripMetadataFromStored,
} from "./settings";

describe("Strip metadata", () => {
  const cases: [unknown, boolean][] = [
    [null, true], // nothing stored: on by default
    [undefined, true], // the command failed
    ["1", true],
    ["0", false],
    ["", false], // a stored empty text is a value, and not "1"
    ["true", false],
    [1, true], // not a text: as if nothing were stored
  ];
  it.each(cases)("stored %j starts checked: %s", (stored, checked) => expect(stripMetadataFromStored(stored)).toBe(checked));
  it("stores 1 and 0", () => {
    expect(storedStripMetadata(true)).toBe("1");
    expect(storedStripMetadata(false)).toBe("0");
  });
});

describe("Remove hidden information", () => {
  const cases: [unknown, boolean][] = [
    [null, false], // nothing stored: off by default
    [undefined, false], // the command failed
    ["1", true],
    ["0", false],
    [1, false],
  ];
  it.each(cases)("stored %j starts checked: %s", (stored, checked) => expect(removeHiddenFromStored(stored)).toBe(checked));
  it("round-trips", () => {
    expect(removeHiddenFromStored(storedRemoveHidden(true))).toBe(true);
    expect(removeHiddenFromStored(storedRemoveHidden(false))).toBe(false);
  });
});

describe("Compress rewritten content", () => {
  // The back end compresses unless the stored text is "0"; the box shows what it will do.
  const cases: [unknown, boolean][] = [
    [null, true], // nothing stored: on by default
    [undefined, true], // the command failed
    ["1", true],
    ["0", false],
    ["", true],
  ];
  it.each(cases)("stored %j starts checked: %s", (stored, checked) => expect(compressOutputFromStored(stored)).toBe(checked));
  it("round-trips", () => {
    expect(compressOutputFromStored(storedCompressOutput(true))).toBe(true);
    expect(compressOutputFromStored(storedCompressOutput(false))).toBe(false);
  });
});

describe("developer fixture flag", () => {
  const cases: [string | null, boolean][] = [
    [null, false], // default: off
    ["true", true],
    ["false", false],
    ["TRUE", false],
    ["1", false],
  ];
  it.each(cases)("stored %j starts checked: %s", (stored, checked) => expect(fixtureFromStorage(stored)).toBe(checked));
  it("round-trips", () => {
    expect(fixtureFromStorage(storedFixture(true))).toBe(true);
    expect(fixtureFromStorage(storedFixture(false))).toBe(false);
  });
});
