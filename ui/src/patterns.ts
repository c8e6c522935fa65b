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

export const PATTERNS: readonly Pattern[] = [
  {
    id: "email",
    label: "E-mail addresses",
    regex: /[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}/g,
  },
  {
    id: "phone",
    label: "Telephone numbers",
    // An optional country code, then digit groups with blanks, dots, dashes or brackets between.
    regex: /(?<![\w+])(?:\+\d{1,3}[ .-]?)?(?:\(\d{1,5}\)[ .-]?)?\d{2,5}(?:[ .-]?\d{2,5}){1,4}(?![\w])/g,
    valid: (text) => {
      const digits = digitsOf(text).length;
      // Plain long numbers without any separator or "+" are more often amounts or references.
      return digits >= 7 && digits <= 15 && (/[+( .-]/.test(text) || digits >= 10);
    },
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
    regex: /(?<!\d)\d{4}(?:[ -]?\d{4}){2}[ -]?\d{1,7}(?!\d)/g,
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
