import { describe, expect, it } from "vitest";
import { protectionNotice } from "./protection";

describe("the notice at open", () => {
  // [the file, what the notice must say (null: no notice)]
  const cases: [string, { encrypted: boolean; password?: string }, RegExp | null][] = [
    ["a plain file", { encrypted: false }, null],
    ["a restricted file", { encrypted: true }, /opens without a password.*keeps the same protection/],
    ["a file opened with a password", { encrypted: true, password: "pw-not-shown" }, /protected by a password.*keeps the same password/],
    ["an empty password that was asked for", { encrypted: true, password: "" }, /protected by a password/],
  ];
  it.each(cases)("%s", (_, opened, says) => {
    const notice = protectionNotice(opened);
    if (says === null) expect(notice).toBeNull();
    else expect(notice).toMatch(says);
    // The password itself is never shown.
    expect(notice ?? "").not.toContain("pw-not-shown");
  });
});
