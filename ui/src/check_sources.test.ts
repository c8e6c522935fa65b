import { describe, expect, it } from "vitest";
import { codeRuns, engineKeptText } from "./check_sources";

describe("the engine's texts for the check after apply", () => {
  it("asks for the marked pages with their runs, and the output's pages less the codes in their boxes", async () => {
    const calls: [string, Record<string, unknown>][] = [];
    const answer = { pages: [{ page: 2, text: "Paynow", unmatched: 0 }, { page: "x" }, { page: 3, text: 5, unmatched: 0 }] };
    const invoke = async <T,>(name: string, args: Record<string, unknown>) => {
      calls.push([name, args]);
      return answer as T;
    };
    const rect = { x: 40, y: 98, width: 80, height: 14 };
    const codes = new Map([[2, [{ code: "(b)(6)", rect }]]]);
    const found = await engineKeptText(invoke, { filePath: "/tmp/out.pdf", password: "pw" }, codeRuns([2, 3], codes));
    expect(calls).toEqual([
      [
        "get_kept_text",
        {
          filePath: "/tmp/out.pdf",
          password: "pw",
          pages: [
            { page: 2, runs: [{ text: "(b)(6)", x: 40, y: 98, width: 80, height: 14, inside: true }] },
            { page: 3, runs: [] },
          ],
        },
      ],
    ]);
    // Malformed pages of the answer are left out.
    expect([...found.values()]).toEqual([{ page: 2, text: "Paynow", unmatched: 0 }]);
    expect(await engineKeptText(invoke, { filePath: "/tmp/out.pdf" }, new Map())).toEqual(new Map());
    expect(calls).toHaveLength(1);
  });
});
