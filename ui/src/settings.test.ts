import { describe, expect, it } from "vitest";
import {
  boxColorFromStored,
  DEFAULT_REASON_CODES,
  parseReasonCodes,
  reasonCodesFromStored,
  storedReasonCodes,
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

describe("reason codes", () => {
  it("start with the FOIA exemptions and three words", () => {
    expect(DEFAULT_REASON_CODES).toEqual([
      "(b)(1)", "(b)(2)", "(b)(3)", "(b)(4)", "(b)(5)", "(b)(6)", "(b)(7)", "(b)(8)", "(b)(9)",
      "Privacy", "Privileged", "Confidential",
    ]);
  });
  const stored: [unknown, string[]][] = [
    [null, [...DEFAULT_REASON_CODES]], // nothing stored
    ['["A","B"]', ["A", "B"]],
    ["[]", []], // the user removed them all
    ['[" A ","A",""]', ["A"]], // trimmed, each once, no empty code
    ["not json", [...DEFAULT_REASON_CODES]],
    ['{"a":1}', [...DEFAULT_REASON_CODES]],
    ['[1,2]', [...DEFAULT_REASON_CODES]],
  ];
  it.each(stored)("stored %s reads as %j", (value, codes) => expect(reasonCodesFromStored(value)).toEqual(codes));
  it("are written one a line and stored as JSON", () => {
    const codes = parseReasonCodes("  (b)(6)\r\nPrivacy\n\n(b)(6)\n");
    expect(codes).toEqual(["(b)(6)", "Privacy"]);
    expect(reasonCodesFromStored(storedReasonCodes(codes))).toEqual(codes);
  });
});

describe("box colour", () => {
  const cases: [unknown, string | null][] = [
    [null, null],
    ["", null],
    ["#1A237E", "#1a237e"],
    ["#000000", "#000000"],
    ["black", null],
    ["#12345", null],
  ];
  it.each(cases)("stored %s reads as %s", (value, colour) => expect(boxColorFromStored(value)).toBe(colour));
});
