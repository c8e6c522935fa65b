import { describe, expect, it } from "vitest";
import { compileQuery, findMatches, type Matcher } from "./find";
import { dateExists, ibanValid, luhnValid } from "./patterns";

function hits(id: string, text: string): string[] {
  const matcher = compileQuery({ kind: "pattern", id }) as Matcher;
  return findMatches(new Map([[1, [{ str: text }]]]), matcher).map((m) => m.text);
}

describe("check digits", () => {
  it.each([
    ["4111 1111 1111 1111", true],
    ["4111 1111 1111 1112", false],
    ["5500-0000-0000-0004", true],
    ["1234", false],
  ])("Luhn %s is %s", (number, valid) => expect(luhnValid(number)).toBe(valid));
  it.each([
    ["DE89 3704 0044 0532 0130 00", true],
    ["GB82WEST12345698765432", true],
    ["GB82 WEST 1234 5698 7654 33", false],
    ["CH93 0076 2011 6238 5295 7", true],
    ["XX00", false],
  ])("IBAN %s is %s", (iban, valid) => expect(ibanValid(iban)).toBe(valid));
  it("knows leap years", () => {
    expect(dateExists(2024, 2, 29)).toBe(true);
    expect(dateExists(2023, 2, 29)).toBe(false);
    expect(dateExists(1900, 2, 29)).toBe(false);
    expect(dateExists(2000, 2, 29)).toBe(true);
    expect(dateExists(2024, 13, 1)).toBe(false);
  });
});

describe("built-in patterns", () => {
  const cases: [string, string, string[]][] = [
    ["email", "Write to a.b-c@mail.example.org, not to @nobody or me@localhost.", ["a.b-c@mail.example.org"]],
    ["phone", "Tel. +1 (555) 123-4567, fax 030 1234567, invoice 2024, amount 1,250.00", ["+1 (555) 123-4567", "030 1234567"]],
    ["card", "Card 4111 1111 1111 1111 and 4111 1111 1111 1112 and 5500000000000004", ["4111 1111 1111 1111", "5500000000000004"]],
    ["iban", "Pay to GB82 WEST 1234 5698 7654 32 or GB82 WEST 1234 5698 7654 33", ["GB82 WEST 1234 5698 7654 32"]],
    ["date", "Born 1984-02-29? No: 1984-02-30. Signed 15.03.2024, due 03/31/2024, sent 2 March 2024 and Jan 5, 2025; 32.13.2024 is none",
      ["1984-02-29", "15.03.2024", "03/31/2024", "2 March 2024", "Jan 5, 2025"]],
  ];
  it.each(cases)("%s", (id, text, expected) => expect(hits(id, text)).toEqual(expected));
});
