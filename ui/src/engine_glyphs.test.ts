import { describe, expect, it, vi } from "vitest";
import { EngineGlyphs, pagesOf, rangesFor } from "./engine_glyphs";

const row = (start: number, end: number) => [start, end, 0, 0, 5, 0, 5, 8, 0, 8, 1];

describe("the engine's glyph answer", () => {
  it("keeps well-formed pages and rows, drops the rest", () => {
    const answer = {
      pageCount: 3,
      pages: [
        { page: 1, text: "ab", glyphs: [row(0, 1), row(1, 2), row(1, 3), [0, 1, 2], row(2, 1), [0, 1, 0, 0, 0, 0, 0, 0, 0, "x", 1]] },
        { page: 2, text: 5, glyphs: [] },
        { page: 3, text: "", glyphs: "none" },
      ],
    };
    expect(pagesOf(answer)).toEqual([
      { page: 1, text: "ab", glyphs: [row(0, 1), row(1, 2)] },
      { page: 3, text: "", glyphs: [] },
    ]);
    for (const broken of [null, "text", { pages: {} }]) expect(pagesOf(broken)).toEqual([]);
  });

  it("asks for the pages wanted, consecutive ones together up to a limit, within the document", () => {
    const cases: [number[], number, [number, number][]][] = [
      [[1], 3, [[1, 1]]],
      [[20, 2, 9, 3, 3], 20, [[2, 3], [9, 9], [20, 20]]],
      [[1, 2, 3, 4, 5, 6, 7, 8, 9, 10], 20, [[1, 8], [9, 10]]],
      [[0, 4, 21, 2.5], 20, [[4, 4]]],
    ];
    for (const [pages, count, ranges] of cases) expect(rangesFor(pages, count)).toEqual(ranges);
  });
});

describe("reading and keeping pages", () => {
  function setup() {
    let file: { filePath: string; password?: string } = { filePath: "/tmp/a.pdf", password: "pw" };
    let fail = false;
    const invoke = vi.fn(async (_name: string, args: Record<string, unknown>) => {
      if (fail) throw new Error("Page 9 not found");
      const pages = [];
      for (let page = args.firstPage as number; page <= (args.lastPage as number); page++) {
        pages.push({ page, text: `${args.filePath} ${page}`, glyphs: [] });
      }
      return { pageCount: 20, pages } as never;
    });
    const glyphs = new EngineGlyphs(invoke, () => ({ file, pageCount: 20 }));
    return { invoke, glyphs, setFile: (f: typeof file) => (file = f), setFail: (f: boolean) => (fail = f) };
  }

  it("reads each page once with the file's arguments, the missing ones together", async () => {
    const { invoke, glyphs } = setup();
    expect((await glyphs.page(3))?.text).toBe("/tmp/a.pdf 3");
    expect([...(await glyphs.pages([2, 3, 4, 9])).keys()]).toEqual([2, 3, 4, 9]);
    expect(invoke.mock.calls.map(([name, args]) => [name, args])).toEqual([
      ["get_page_glyphs", { filePath: "/tmp/a.pdf", password: "pw", firstPage: 3, lastPage: 3 }],
      ["get_page_glyphs", { filePath: "/tmp/a.pdf", password: "pw", firstPage: 2, lastPage: 2 }],
      ["get_page_glyphs", { filePath: "/tmp/a.pdf", password: "pw", firstPage: 4, lastPage: 4 }],
      ["get_page_glyphs", { filePath: "/tmp/a.pdf", password: "pw", firstPage: 9, lastPage: 9 }],
    ]);
  });

  it("reads again after another file opens or after clear", async () => {
    const { invoke, glyphs, setFile } = setup();
    await glyphs.page(1);
    setFile({ filePath: "/tmp/b.pdf" });
    expect((await glyphs.page(1))?.text).toBe("/tmp/b.pdf 1");
    glyphs.clear();
    await glyphs.page(1);
    expect(invoke).toHaveBeenCalledTimes(3);
  });

  it("passes a failure on and asks again next time", async () => {
    const { invoke, glyphs, setFail } = setup();
    setFail(true);
    await expect(glyphs.page(1)).rejects.toThrow("Page 9 not found");
    setFail(false);
    expect((await glyphs.page(1))?.page).toBe(1);
    expect(invoke).toHaveBeenCalledTimes(2);
  });
});
