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

// Each pattern's table: [the case, text on a page, what the pattern finds there]. True hits are
// whole numbers as a reader would copy them; near misses (another pattern's data, pieces of
// longer runs, look-alikes) find nothing.
const TABLES: Record<string, [string, string, string[]][]> = {
  phone: [
    ["international with blanks", "Call +49 30 1234567 today", ["+49 30 1234567"]],
    ["international, UK grouping", "Tel. +44 20 7946 0958.", ["+44 20 7946 0958"]],
    ["international with a bracketed trunk 0", "+49 (0)30 1234567", ["+49 (0)30 1234567"]],
    ["international, North American", "Tel. +1 (555) 123-4567, fax", ["+1 (555) 123-4567"]],
    ["international without separators", "mobile:+491701234567", ["+491701234567"]],
    ["international with 00", "0049 30 1234567", ["0049 30 1234567"]],
    ["national area code in brackets", "Phone (030) 555-0199", ["(030) 555-0199"]],
    ["national without separators", "Mobiel 0612345678", ["0612345678"]],
    ["national with a blank", "fax 030 1234567, not 030 12", ["030 1234567"]],
    ["national with a slash", "Tel.: 089/12345678", ["089/12345678"]],
    ["national with dots", "06.12.34.56.78", ["06.12.34.56.78"]],
    ["North American 3-3-4", "call 555-123-4567 or (555) 123-4567", ["555-123-4567", "(555) 123-4567"]],
    ["two numbers side by side", "030 1234567, 030 7654321", ["030 1234567", "030 7654321"]],
    ["a date with dots", "signed 15.03.2024", []],
    ["a date with slashes and a trunk-like 0", "due 03/12/2024", []],
    ["an ISO date", "from 2024-03-15 to 2024-04-01", []],
    ["a short date", "on 01.02.24", []],
    ["digits inside a spaced IBAN", "IBAN DE89 3704 0044 0532 0130 00", []],
    ["digits inside a compact IBAN", "DE89370400440532013000", []],
    ["a card number", "Card 4111 1111 1111 1111", []],
    ["a card number with dashes", "5500-0000-0000-0004", []],
    ["a plain account number", "Account 1234567890", []],
    ["an invoice number", "Invoice INV-2024-000123 and RE 2024/0815", []],
    ["a reference with leading zeros", "Order 0012345", []],
    ["a postcode", "10115 Berlin, 94105-1234 CA", []],
    ["an amount", "Total 1.250.000,00 EUR or 1,234,567", []],
    ["years", "1999 2000 2001", []],
    ["too short", "Room 030 12", []],
  ],
  email: [
    ["plain", "Write to jane.doe@example.com.", ["jane.doe@example.com"]],
    ["sub-domains, plus and dash", "a.b-c+tax@mail.example.co.uk", ["a.b-c+tax@mail.example.co.uk"]],
    ["no name", "to @nobody", []],
    ["no domain", "me@localhost", []],
    ["a one-letter ending", "x@example.c", []],
  ],
  iban: [
    ["spaced", "Pay to DE89 3704 0044 0532 0130 00 now", ["DE89 3704 0044 0532 0130 00"]],
    ["compact", "GB82WEST12345698765432", ["GB82WEST12345698765432"]],
    ["odd length", "CH93 0076 2011 6238 5295 7", ["CH93 0076 2011 6238 5295 7"]],
    ["letters inside", "FR14 2004 1010 0505 0001 3M02 606", ["FR14 2004 1010 0505 0001 3M02 606"]],
    ["wrong check digits", "GB82 WEST 1234 5698 7654 33", []],
    ["a card number", "4111 1111 1111 1111", []],
    ["a VAT number", "VAT DE123456789", []],
    ["too short", "DE89 3704", []],
  ],
  card: [
    ["Visa in fours", "Card 4111 1111 1111 1111, exp", ["4111 1111 1111 1111"]],
    ["Mastercard with dashes", "5500-0000-0000-0004", ["5500-0000-0000-0004"]],
    ["compact", "5500000000000004", ["5500000000000004"]],
    ["American Express 4-6-5", "Amex 3782 822463 10005", ["3782 822463 10005"]],
    ["American Express compact", "378282246310005", ["378282246310005"]],
    ["a failing Luhn check", "4111 1111 1111 1112", []],
    ["a piece of a longer run", "4111 1111 1111 1111 1111", []],
    ["digits inside an IBAN", "DE89 3704 0044 0532 0130 00", []],
    ["a telephone number", "+49 30 1234567", []],
  ],
  date: [
    ["ISO", "Born 1984-02-29.", ["1984-02-29"]],
    ["day first with dots", "Signed 15.03.2024", ["15.03.2024"]],
    ["month first with slashes", "due 03/31/2024", ["03/31/2024"]],
    ["two-digit year", "on 01.02.24", ["01.02.24"]],
    ["month name", "sent 2 March 2024 and Jan 5, 2025", ["2 March 2024", "Jan 5, 2025"]],
    ["abbreviated month with a dot", "5 Sept. 2023", ["5 Sept. 2023"]],
    ["no 30 February", "1984-02-30", []],
    ["no 13th month", "32.13.2024 and 2024-13-01", []],
    ["a version number", "version 1.2.3", []],
    ["an address of a computer", "10.0.0.1", []],
    ["a telephone number", "030 1234567", []],
  ],
};

describe.each(Object.keys(TABLES))("the %s pattern", (id) => {
  it.each(TABLES[id])("%s", (_, text, expected) => expect(hits(id, text)).toEqual(expected));
});

it("every built-in pattern has its table", async () => {
  const { PATTERNS } = await import("./patterns");
  expect(PATTERNS.map((pattern) => pattern.id).sort()).toEqual(Object.keys(TABLES).sort());
});
