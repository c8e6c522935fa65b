// A yes-or-no question in a modal dialog, answered through a promise: Cancel, Escape or a click
// on the backdrop answer no.
export class ConfirmDialog {
  #resolve: ((yes: boolean) => void) | null = null;

  constructor(
    private readonly backdrop: HTMLElement,
    cancelButton: HTMLElement,
    okButton: HTMLElement,
  ) {
    cancelButton.addEventListener("click", () => this.answer(false));
    okButton.addEventListener("click", () => this.answer(true));
    backdrop.addEventListener("click", (event) => {
      if (event.target === backdrop) this.answer(false);
    });
  }

  get isOpen(): boolean {
    return !this.backdrop.hidden;
  }

  /** Shows the question; a question still open is answered no first. */
  ask(): Promise<boolean> {
    this.answer(false);
    this.backdrop.hidden = false;
    return new Promise((resolve) => (this.#resolve = resolve));
  }

  answer(yes: boolean): void {
    this.backdrop.hidden = true;
    const resolve = this.#resolve;
    this.#resolve = null;
    resolve?.(yes);
  }
}
