// Built-in search patterns for personal data: each is a regular expression that finds candidates
// and, where the data carries one, a check that drops candidates whose check digits are wrong.

export interface Pattern {
  id: string;
  /** The name shown in the find panel's list. */
  label: string;
  regex: RegExp;
  /** Keeps a candidate; absent means every candidate counts. */
  valid?: (text: string) => boolean;
}

/** The digits of a text, without separators. */
function digitsOf(text: string): string {
  return text.replace(/\D/g, "");
}

/** The Luhn check of payment card numbers. */
export function luhnValid(number: string): boolean {
  const digits = digitsOf(number);
  if (digits.length < 12 || digits.length > 19) return false;
  let sum = 0;
  for (let i = 0; i < digits.length; i++) {
    let digit = digits.charCodeAt(digits.length - 1 - i) - 48;
    if (i % 2 === 1) {
      digit *= 2;
      if (digit > 9) digit -= 9;
    }
    sum += digit;
  }
  return sum % 10 === 0;
}

/** The ISO 13616 check of an IBAN: the rearranged number modulo 97 is 1. */
export function ibanValid(text: string): boolean {
  const iban = text.replace(/[\s-]/g, "").toUpperCase();
  if (!/^[A-Z]{2}\d{2}[A-Z0-9]{11,30}$/.test(iban)) return false;
  const rearranged = iban.slice(4) + iban.slice(0, 4);
  let remainder = 0;
  for (const char of rearranged) {
    const value = char >= "A" ? char.charCodeAt(0) - 55 : char.charCodeAt(0) - 48;
    remainder = (value > 9 ? remainder * 100 + value : remainder * 10 + value) % 97;
  }
  return remainder === 1;
}

/** A calendar date that exists (29 February only in leap years). */
export function dateExists(year: number, month: number, day: number): boolean {
  if (month < 1 || month > 12 || day < 1) return false;
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  const days = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1];
  return day <= days;
}

const MONTHS = "jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sep(?:t(?:ember)?)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?";

/** Numeric dates: year first (2024-03-15) or day and month first (15.03.2024, 03/15/2024). */
function numericDateValid(text: string): boolean {
  const parts = text.split(/[./-]/).map(Number);
  if (parts.length !== 3) return false;
  if (text.match(/^\d{4}/)) return dateExists(parts[0], parts[1], parts[2]);
  const year = parts[2] < 100 ? 2000 + parts[2] : parts[2];
  // Either order of day and month is a date somewhere.
  return dateExists(year, parts[1], parts[0]) || dateExists(year, parts[0], parts[1]);
}

/**
 * A run of digit groups as a telephone number could be written: an optional "+" or "(", then
 * groups joined by one blank, dot, dash or slash, or by brackets ("+49 (0)30 1234567"). The run
 * is taken whole, from a start that no digit group joins (nothing of a word, nor a digit and a
 * separator, before it) to an end no group follows, so a piece of a longer run (an IBAN's or a
 * card's digits) is never a candidate.
 */
const PHONE_RUN = new RegExp(
  String.raw`(?<![\p{L}\p{N}_+.\-/(]|\d[ .\-/]|\d\) ?)(?:\+|\()?\d+(?:(?:\) ?\(?|[ .\-/]\(?|\()\d+)*\)?(?![\p{L}\p{N}_]|[ .\-/]\(?\d)`,
  "gu",
);

/** Numeric dates: 15.03.2024, 03/15/24, 2024-03-15. */
const DATE_SHAPE = /^(?:\d{1,2}[./-]\d{1,2}[./-](?:\d{2}|\d{4})|\d{4}[./-]\d{1,2}[./-]\d{1,2})$/;

/**
 * A telephone number: international ("+" or "00", then 8 to 15 digits), national with its
 * trunk 0 (9 to 12 digits, "(030) 555-0199", "0612345678"), or the North American 3-3-4 form.
 * Dates, amounts, years, postcodes and reference numbers have none of these shapes.
 */
export function phoneValid(text: string): boolean {
  if (DATE_SHAPE.test(text)) return false;
  const digits = digitsOf(text);
  if (text.startsWith("+")) return digits.length >= 8 && digits.length <= 15;
  if (text.startsWith("00")) return digits.length - 2 >= 8 && digits.length - 2 <= 15;
  if (/^\(?0/.test(text)) return digits.length >= 9 && digits.length <= 12;
  return /^(?:\(\d{3}\) ?|\d{3}[ .-])\d{3}[ .-]\d{4}$/.test(text);
}

export const PATTERNS: readonly Pattern[] = [
  {
    id: "email",
    label: "E-mail addresses",
    regex: /[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}/g,
  },
  {
    id: "phone",
    label: "Telephone numbers",
    regex: PHONE_RUN,
    valid: phoneValid,
  },
  {
    id: "iban",
    label: "IBANs",
    regex: /\b[A-Z]{2}\d{2}(?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,4})?\b/g,
    valid: ibanValid,
  },
  {
    id: "card",
    label: "Payment card numbers",
    // Groups of four (or American Express's 4-6-5), never a piece of a longer run of digits.
    regex: /(?<!\d[ -]?)(?:\d{4}(?:[ -]?\d{4}){2}[ -]?\d{1,7}|\d{4}[ -]?\d{6}[ -]?\d{5})(?![ -]?\d)/g,
    valid: luhnValid,
  },
  {
    id: "date",
    label: "Dates",
    regex: new RegExp(
      String.raw`\b(?:\d{4}-\d{1,2}-\d{1,2}|\d{1,2}[./-]\d{1,2}[./-](?:\d{4}|\d{2})|\d{1,2}\.? (?:${MONTHS})\.? \d{4}|(?:${MONTHS})\.? \d{1,2},? \d{4})\b`,
      "gi",
    ),
    valid: (text) => (/^[\d./-]+$/.test(text) ? numericDateValid(text) : true),
  },
];

export function patternById(id: string): Pattern | undefined {
  return PATTERNS.find((pattern) => pattern.id === id);
}
