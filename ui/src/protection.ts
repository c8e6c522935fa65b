// What the window says at open about a protected (encrypted) file: it is redacted like any other
// file, and the redacted copy keeps the file's protection, so the user knows before marking.

/** The notice for an opened file; null for a file without protection. */
export function protectionNotice(opened: { encrypted: boolean; password?: string }): string | null {
  if (!opened.encrypted) return null;
  if (opened.password !== undefined) {
    return "\u{1f512} This PDF is protected by a password. It can be redacted; the redacted copy keeps the same password and protection.";
  }
  return "\u{1f512} This PDF is protected: it opens without a password but restricts what may be done with it. It can be redacted; the redacted copy keeps the same protection.";
}
