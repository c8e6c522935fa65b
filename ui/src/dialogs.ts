// Dialogs: the native file dialogs (through the host) and the page's own modal dialogs.
import { shell, type FileFilter } from "./bridge";

export const PDF_FILTERS: FileFilter[] = [{ name: "PDF Files", extensions: ["pdf"] }];

/**
 * The file dialogs, as one replaceable object: the page always calls through it, so a test
 * driving the real window can answer a dialog by replacing a function here.
 */
export interface FileDialogs {
  /** A path, or null when the user cancelled. */
  openPdf(): Promise<string | null>;
  /** A path, or null when the user cancelled; `defaultPath` proposes folder and name. */
  savePdf(defaultPath: string): Promise<string | null>;
}

export const fileDialogs: FileDialogs = {
  openPdf: () => shell.openDialog(PDF_FILTERS),
  savePdf: (defaultPath) => shell.saveDialog(PDF_FILTERS, defaultPath),
};

/** A modal shown and hidden as a whole. */
class Modal {
  constructor(protected readonly backdrop: HTMLElement) {}

  get isOpen(): boolean {
    return !this.backdrop.hidden;
  }

  open(): void {
    this.backdrop.hidden = false;
  }

  close(): void {
    this.backdrop.hidden = true;
  }

  /** Closes on a click on the backdrop itself, outside the box. */
  protected closeOnBackdropClick(action: () => void = () => this.close()): void {
    this.backdrop.addEventListener("click", (event) => {
      if (event.target === this.backdrop) action();
    });
  }
}

/** The error dialog through which every failure reaches the user; keeps the text's line breaks. */
export class ErrorDialog extends Modal {
  constructor(
    backdrop: HTMLElement,
    private readonly message: HTMLElement,
    closeButton: HTMLElement,
  ) {
    super(backdrop);
    closeButton.addEventListener("click", () => this.close());
  }

  show(text: string): void {
    this.message.textContent = text;
    this.open();
  }
}

export class AboutDialog extends Modal {
  constructor(backdrop: HTMLElement, closeButton: HTMLElement, openers: HTMLElement[]) {
    super(backdrop);
    closeButton.addEventListener("click", () => this.close());
    for (const opener of openers) opener.addEventListener("click", () => this.open());
  }
}

/** Asks before a close discards marks; `onDiscard` closes the window for real. */
export class CloseConfirmDialog extends Modal {
  #confirmed = false;

  constructor(backdrop: HTMLElement, cancelButton: HTMLElement, okButton: HTMLElement, onDiscard: () => void) {
    super(backdrop);
    cancelButton.addEventListener("click", () => this.close());
    this.closeOnBackdropClick();
    okButton.addEventListener("click", () => {
      this.#confirmed = true;
      this.close();
      onDiscard();
    });
  }

  /** True once the user chose to discard; lasts until the window closes. */
  get confirmed(): boolean {
    return this.#confirmed;
  }
}
