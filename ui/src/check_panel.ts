// The findings panel of the check after apply: its headline, and one line per finding with a
// jump to findings on pages.
import { checkSummary, findingLabel, type CheckResult, type Finding } from "./result_check";

export interface CheckPanelElements {
  panel: HTMLElement;
  summary: HTMLElement;
  list: HTMLElement;
  closeButton: HTMLElement;
}

/** Findings listed at most; the headline counts them all. */
const MAX_ROWS = 500;

export class CheckPanel {
  constructor(
    private readonly el: CheckPanelElements,
    private readonly jump: (finding: Extract<Finding, { kind: "page" }>) => void,
  ) {
    el.closeButton.addEventListener("click", () => this.hide());
  }

  get visible(): boolean {
    return !this.el.panel.hidden;
  }

  /** The check is running. */
  checking(): void {
    this.el.summary.textContent = "Checking the result...";
    this.el.summary.className = "";
    this.el.list.replaceChildren();
    this.el.panel.hidden = false;
  }

  show(result: CheckResult): void {
    const { summary, list, panel } = this.el;
    summary.textContent = checkSummary(result);
    summary.className = result.findings.length > 0 ? "check-bad" : "check-good";
    list.replaceChildren();
    const doc = list.ownerDocument;
    for (const finding of result.findings.slice(0, MAX_ROWS)) {
      const row = doc.createElement("div");
      row.className = "check-row";
      const label = doc.createElement("span");
      label.textContent = findingLabel(finding);
      row.append(label);
      if (finding.kind === "page") {
        const button = doc.createElement("button");
        button.type = "button";
        button.textContent = "Show";
        button.addEventListener("click", () => this.jump(finding));
        row.append(button);
      }
      list.append(row);
    }
    panel.hidden = false;
  }

  /** The check could not run. */
  failed(text: string): void {
    this.el.summary.textContent = `Could not check the result: ${text}`;
    this.el.summary.className = "check-bad";
    this.el.list.replaceChildren();
    this.el.panel.hidden = false;
  }

  hide(): void {
    this.el.panel.hidden = true;
  }
}
