import { describe, expect, it } from "vitest";
import { ApplyFlow, type ApplyServices } from "./apply";
import { CommandError } from "./bridge";
import { MarksList, type Mark } from "./marks";

const area = (page: number): Mark => ({ page, x: 10, y: 20, width: 30, height: 40 });
const text = (page: number, group: number): Mark => ({
  type: "text",
  group,
  textToBlank: "secret",
  page,
  x: 1,
  y: 2,
  width: 3,
  height: 4,
});

interface Options {
  marks?: Mark[];
  output?: string | null;
  strip?: boolean;
  hidden?: boolean;
  /** Command name (and for redact_areas the 0-based step) that fails, with its error text. */
  fail?: { name: string; step?: number; text: string };
}

/** A page with fake services that records every call in order. */
function harness(options: Options = {}) {
  const calls: string[] = [];
  const commands: { name: string; args: Record<string, unknown> }[] = [];
  const marks = new MarksList();
  marks.add(...(options.marks ?? [area(1)]));
  let redactions = 0;
  const services: ApplyServices = {
    async invoke<T>(name: string, args: Record<string, unknown>) {
      commands.push({ name, args });
      calls.push(`${name} ${String(args.outputPath ?? args.filePath ?? args.path)}`);
      const step = name === "redact_areas" ? redactions++ : undefined;
      const fail = options.fail;
      if (fail && fail.name === name && (fail.step === undefined || fail.step === step)) {
        throw new CommandError(fail.text);
      }
      return (name === "redact_areas" ? "summary" : null) as T;
    },
    async savePdf(defaultPath) {
      calls.push(`save dialog ${defaultPath}`);
      return options.output === undefined ? "/out/doc_redacted.pdf" : options.output;
    },
    filePath: () => "/in/doc.PDF",
    stripMetadata: () => options.strip ?? true,
    removeHiddenInformation: () => options.hidden ?? false,
    setStatus: (text) => calls.push(`status ${text}`),
    setApplyEnabled: (enabled) => calls.push(`apply ${enabled ? "on" : "off"}`),
    marksChanged: () => calls.push(`marks ${marks.all.length}`),
    load: async (path) => void calls.push(`load ${path}`),
    showError: (textShown) => calls.push(`error ${textShown}`),
    showToast: (name) => calls.push(`toast ${name}`),
    log: () => undefined,
  };
  return { flow: new ApplyFlow(marks, services), calls, commands, marks };
}

describe("apply", () => {
  it("runs the chain, removes the intermediate files, strips, reloads and reports the file", async () => {
    const { flow, calls, commands, marks } = harness({ marks: [text(2, 1), area(1), area(2)] });
    expect(await flow.run()).toBe("done");
    expect(calls).toEqual([
      "save dialog /in/doc_redacted.pdf",
      "apply off",
      "status Applying redactions...",
      "redact_areas /out/doc_redacted.pdf.tmp0",
      "redact_areas /out/doc_redacted.pdf.tmp1",
      "redact_areas /out/doc_redacted.pdf",
      "delete_file /out/doc_redacted.pdf.tmp0",
      "delete_file /out/doc_redacted.pdf.tmp1",
      "marks 0",
      "status Stripping metadata...",
      "strip_pdf_metadata /out/doc_redacted.pdf",
      "load /out/doc_redacted.pdf",
      "toast doc_redacted.pdf",
    ]);
    expect(commands[0].args).toEqual({
      filePath: "/in/doc.PDF",
      outputPath: "/out/doc_redacted.pdf.tmp0",
      pageIndex: 0,
      rects: [{ x: 10, y: 20, width: 30, height: 40 }],
      rectOpacity: 1,
    });
    expect(commands[2].args.rectOpacity).toBe(127 / 255);
    expect(commands[2].args.filePath).toBe("/out/doc_redacted.pdf.tmp1");
    expect(marks.isEmpty).toBe(true);
  });

  it("removes hidden information after the metadata strip, in place, with the marked texts", async () => {
    const select = (page: number, textToBlank: string): Mark => ({ ...text(page, 1), textToBlank });
    const { flow, calls, commands } = harness({
      hidden: true,
      marks: [area(1), select(1, " John Smith "), select(2, "John Smith"), select(2, ""), select(3, "Acme")],
    });
    expect(await flow.run()).toBe("done");
    expect(calls.slice(-6)).toEqual([
      "status Stripping metadata...",
      "strip_pdf_metadata /out/doc_redacted.pdf",
      "status Removing hidden information...",
      "remove_hidden_information /out/doc_redacted.pdf",
      "load /out/doc_redacted.pdf",
      "toast doc_redacted.pdf",
    ]);
    expect(commands.at(-1)?.args).toEqual({
      filePath: "/out/doc_redacted.pdf",
      outputPath: "/out/doc_redacted.pdf",
      markedTexts: ["John Smith", "Acme"],
    });
  });

  it("stops after a failed removal of hidden information, like a failed strip", async () => {
    const failure = "Cannot save PDF: No space left on device (os error 28)";
    const { flow, calls, marks } = harness({ hidden: true, fail: { name: "remove_hidden_information", text: failure } });
    expect(await flow.run()).toBe("failed");
    expect(calls.slice(-4)).toEqual(["remove_hidden_information /out/doc_redacted.pdf", `error ${failure}`, "status ", "apply off"]);
    expect(marks.isEmpty).toBe(true);
  });

  it("does not strip metadata when the setting is off, and a single step makes no intermediate file", async () => {
    const { flow, calls } = harness({ strip: false });
    expect(await flow.run()).toBe("done");
    expect(calls.filter((c) => /^(delete_file|strip_pdf_metadata|redact_areas)/.test(c))).toEqual([
      "redact_areas /out/doc_redacted.pdf",
    ]);
  });

  it("leaves Apply and the marks untouched when the save dialog is cancelled", async () => {
    const { flow, calls, marks } = harness({ output: null });
    expect(await flow.run()).toBe("cancelled");
    expect(calls).toEqual(["save dialog /in/doc_redacted.pdf"]);
    expect(marks.all).toHaveLength(1);
  });

  it("does nothing without marks", async () => {
    const { flow, calls } = harness({ marks: [] });
    expect(await flow.run()).toBe("empty");
    expect(calls).toEqual([]);
  });

  it("shows a failing step's text unchanged, keeps the marks and removes what the chain wrote", async () => {
    const failure = "Cannot save PDF: disk full \u2014 <b>raw</b>\nsecond line";
    const { flow, calls, marks } = harness({
      marks: [area(1), text(1, 1), area(3)],
      fail: { name: "redact_areas", step: 2, text: failure },
    });
    expect(await flow.run()).toBe("failed");
    expect(calls.slice(3)).toEqual([
      "redact_areas /out/doc_redacted.pdf.tmp0",
      "redact_areas /out/doc_redacted.pdf.tmp1",
      "redact_areas /out/doc_redacted.pdf",
      "delete_file /out/doc_redacted.pdf.tmp0",
      "delete_file /out/doc_redacted.pdf.tmp1",
      `error ${failure}`,
      "status ",
      "apply on",
    ]);
    expect(marks.all).toHaveLength(3);
  });

  it("removes nothing when the first step fails: no file of the chain exists", async () => {
    const { flow, calls } = harness({
      marks: [area(1), area(2)],
      fail: { name: "redact_areas", step: 0, text: "Page 1 not found" },
    });
    expect(await flow.run()).toBe("failed");
    expect(calls.some((c) => c.startsWith("delete_file"))).toBe(false);
    expect(calls).toContain("error Page 1 not found");
  });

  it("stops after a failed metadata strip: marks already applied, no reload, no toast", async () => {
    const { flow, calls, marks } = harness({ fail: { name: "strip_pdf_metadata", text: "Cannot open PDF: gone" } });
    expect(await flow.run()).toBe("failed");
    expect(calls.slice(-4)).toEqual([
      "strip_pdf_metadata /out/doc_redacted.pdf",
      "error Cannot open PDF: gone",
      "status ",
      "apply off",
    ]);
    expect(marks.isEmpty).toBe(true);
  });

  it("ignores failures to remove intermediate files", async () => {
    const { flow, calls } = harness({ marks: [area(1), area(2)], fail: { name: "delete_file", text: "busy" } });
    expect(await flow.run()).toBe("done");
    expect(calls.some((c) => c.startsWith("error"))).toBe(false);
    expect(calls.at(-1)).toBe("toast doc_redacted.pdf");
  });

  it("starts no second chain while one runs", async () => {
    const { flow } = harness();
    const first = flow.run();
    expect(await flow.run()).toBe("busy");
    expect(await first).toBe("done");
  });
});
