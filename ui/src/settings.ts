// The page's settings: "Strip metadata", "Remove hidden information" and "Compress rewritten
// content", kept by the back end's
// settings store, and the hidden developer flag, kept in the page's local storage. Pure
// conversions, no DOM.

/** The back-end setting behind the "Strip metadata" checkbox. */
export const STRIP_METADATA = "StripMetadata";

/** Local storage key of the developer option "Save selection as JSON fixture". */
export const FIXTURE_KEY = "devSaveFixture";

/**
 * The checkbox at start-up from what `get_setting` answered: checked exactly when a stored text
 * is "1"; with nothing stored (null) or an answer of another kind, the default: checked.
 */
export function stripMetadataFromStored(value: unknown): boolean {
  return typeof value === "string" ? value === "1" : true;
}

export function storedStripMetadata(checked: boolean): "1" | "0" {
  return checked ? "1" : "0";
}

/**
 * The back-end setting behind the "Remove hidden information" checkbox, stored as "1" or "0".
 * Off unless the user turned it on: it also takes XMP metadata, attachments and bookmarks,
 * which a user who keeps "Strip metadata" off may mean to keep.
 */
export const REMOVE_HIDDEN_INFORMATION = "RemoveHiddenInformation";

export function removeHiddenFromStored(value: unknown): boolean {
  return value === "1";
}

export const storedRemoveHidden = storedStripMetadata;

/**
 * The back-end setting behind the "Compress rewritten content" checkbox, stored as "1" or "0".
 * On unless the user turned it off: the back end compresses unless the stored text is "0", and
 * the box shows the same.
 */
export const COMPRESS_OUTPUT = "CompressOutput";

export function compressOutputFromStored(value: unknown): boolean {
  return value !== "0";
}

export const storedCompressOutput = storedStripMetadata;

/** The developer flag is on exactly when local storage holds "true". */
export function fixtureFromStorage(value: string | null): boolean {
  return value === "true";
}

export function storedFixture(checked: boolean): "true" | "false" {
  return checked ? "true" : "false";
}

/**
 * The reason codes offered for marks, stored as a JSON array of texts. The starter set until the
 * user changes it: the FOIA exemptions and three common words.
 */
export const REASON_CODES = "ReasonCodes";

export const DEFAULT_REASON_CODES: readonly string[] = [
  "(b)(1)",
  "(b)(2)",
  "(b)(3)",
  "(b)(4)",
  "(b)(5)",
  "(b)(6)",
  "(b)(7)",
  "(b)(8)",
  "(b)(9)",
  "Privacy",
  "Privileged",
  "Confidential",
];

/** The codes as the user writes them in the settings: one a line, blanks trimmed, each once. */
export function parseReasonCodes(text: string): string[] {
  return [...new Set(text.split(/\r?\n/u).map((line) => line.trim()).filter((line) => line !== ""))];
}

/** The stored list; nothing stored, or something that is no list of texts: the starter set. */
export function reasonCodesFromStored(value: unknown): string[] {
  if (typeof value !== "string") return [...DEFAULT_REASON_CODES];
  try {
    const parsed: unknown = JSON.parse(value);
    if (Array.isArray(parsed) && parsed.every((item) => typeof item === "string")) return parseReasonCodes(parsed.join("\n"));
  } catch {
    // A damaged value reads as never stored.
  }
  return [...DEFAULT_REASON_CODES];
}

export function storedReasonCodes(codes: readonly string[]): string {
  return JSON.stringify(codes);
}

/** The boxes' fill, "#RRGGBB"; "" or nothing stored: the engine's own grey and black. */
export const BOX_COLOR = "BoxColor";

export function boxColorFromStored(value: unknown): string | null {
  return typeof value === "string" && /^#[0-9a-f]{6}$/iu.test(value) ? value.toLowerCase() : null;
}

/** Text marks get opaque boxes ("1"); off unless turned on. They still take only their text. */
export const OPAQUE_TEXT_BOXES = "OpaqueTextBoxes";
/** A redaction log (CSV) is written beside the output ("1"); off unless turned on. */
export const WRITE_LOG = "WriteRedactionLog";
/** The log lists the text each mark removed ("1"); off unless turned on. */
export const LOG_REMOVED_TEXT = "LogRemovedText";

export const flagFromStored = removeHiddenFromStored;
export const storedFlag = storedStripMetadata;
