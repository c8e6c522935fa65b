// Apply Redactions: asks for the output path, runs the chain of `redact_areas` calls, removes
// the intermediate files, strips metadata and removes hidden information when the settings ask
// for it, and shows the result.
// The page's elements and services are handed in, so the flow runs in tests without a window.
import {
  buildSteps,
  chainSteps,
  defaultOutputPath,
  intermediateFiles,
  markedTexts,
  type ChainStep,
} from "./apply_plan";
import { errorText } from "./bridge";
import type { MarksList } from "./marks";
import { fileNameOf } from "./view_utils";

export interface ApplyServices {
  invoke<T = unknown>(name: string, args: Record<string, unknown>): Promise<T>;
  /** The save dialog: a path, or null when the user cancelled. */
  savePdf(defaultPath: string): Promise<string | null>;
  /** The open document's path, or null. */
  filePath(): string | null;
  /** The "Strip metadata" checkbox as it stands. */
  stripMetadata(): boolean;
  /** The "Remove hidden information" checkbox as it stands. */
  removeHiddenInformation(): boolean;
  setStatus(text: string, style?: "info" | "plain"): void;
  setApplyEnabled(enabled: boolean): void;
  /** The marks list changed: the marks status is refreshed (it also enables or disables Apply). */
  marksChanged(): void;
  /** The load of a document; it reports its own failures. */
  load(path: string): Promise<void>;
  showError(text: string): void;
  showToast(fileName: string): void;
  log(...parts: unknown[]): void;
}

export type ApplyOutcome = "empty" | "cancelled" | "busy" | "failed" | "done";

export class ApplyFlow {
  #running = false;

  constructor(
    private readonly marks: MarksList,
    private readonly services: ApplyServices,
  ) {}

  get running(): boolean {
    return this.#running;
  }

  async run(): Promise<ApplyOutcome> {
    const input = this.services.filePath();
    if (this.marks.isEmpty || !input) return "empty";
    // Apply stays disabled while the chain runs; this also keeps a second Enter from starting
    // another chain while the save dialog is up.
    if (this.#running) return "busy";
    this.#running = true;
    try {
      return await this.#run(input);
    } finally {
      this.#running = false;
    }
  }

  async #run(input: string): Promise<ApplyOutcome> {
    const s = this.services;
    let output: string | null;
    try {
      output = await s.savePdf(defaultOutputPath(input));
    } catch (error) {
      s.showError(errorText(error));
      return "failed";
    }
    if (!output) return "cancelled";

    s.setApplyEnabled(false);
    s.setStatus("Applying redactions...", "info");
    const chain = chainSteps(buildSteps(this.marks.all), input, output);
    const written: string[] = [];
    try {
      for (const step of chain) {
        await this.#redact(step);
        if (step.outputPath !== output) written.push(step.outputPath);
      }
    } catch (error) {
      // Copies of a half-redacted document help nobody; only files this chain wrote are removed.
      await this.#remove(written);
      return this.#fail(error);
    }
    await this.#remove(intermediateFiles(chain));

    const texts = markedTexts(this.marks.all);
    this.marks.clear();
    s.marksChanged();

    if (s.stripMetadata()) {
      s.setStatus("Stripping metadata...", "info");
      try {
        await s.invoke("strip_pdf_metadata", { filePath: output });
      } catch (error) {
        return this.#fail(error);
      }
    }

    if (s.removeHiddenInformation()) {
      s.setStatus("Removing hidden information...", "info");
      try {
        const summary = await s.invoke<string>("remove_hidden_information", {
          filePath: output,
          outputPath: output,
          markedTexts: texts,
        });
        s.log("[invoke] remove_hidden_information", summary);
      } catch (error) {
        return this.#fail(error);
      }
    }

    await s.load(output);
    // The file was written, so success is reported even when showing it failed.
    s.showToast(fileNameOf(output));
    return "done";
  }

  async #redact(step: ChainStep): Promise<void> {
    const pageIndex = step.page - 1;
    this.services.log(
      "[invoke] redact_areas page",
      pageIndex,
      "opacity",
      step.opacity,
      "rects",
      JSON.stringify(step.rects),
    );
    await this.services.invoke("redact_areas", {
      filePath: step.filePath,
      outputPath: step.outputPath,
      pageIndex,
      rects: step.rects,
      rectOpacity: step.opacity,
    });
    this.services.log("[invoke] done");
  }

  async #remove(paths: readonly string[]): Promise<void> {
    for (const path of paths) {
      try {
        await this.services.invoke("delete_file", { path });
      } catch {
        // A leftover intermediate file is not worth an error dialog.
      }
    }
  }

  #fail(error: unknown): ApplyOutcome {
    const s = this.services;
    s.showError(errorText(error));
    s.setStatus("");
    s.setApplyEnabled(!this.marks.isEmpty);
    return "failed";
  }
}
