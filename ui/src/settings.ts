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
