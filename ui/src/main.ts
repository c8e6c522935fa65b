// Wires the page together: finds the elements, builds the components, and connects them through
// the event bus. The only module that queries the DOM.
import "./polyfills";
import "pdfjs-dist/web/pdf_viewer.css";
import "./styles.css";

import { errorText, invoke, shell } from "./bridge";
import { AboutDialog, CloseConfirmDialog, ErrorDialog, fileDialogs, type FileDialogs } from "./dialogs";
import { EventBus, type Mode } from "./events";
import { FindBar } from "./find_bar";
import { MarksList, marksStatusTexts } from "./marks";
import { APP_TITLE, windowTitleFor } from "./view_utils";
import { parseDocument, PdfViewer } from "./viewer";

declare global {
  interface Window {
    /** The file dialogs the page uses; replaceable (end-to-end tests answer dialogs here). */
    orvaneDialogs: FileDialogs;
    /** Called by the host: a close request (true lets the window close) and a dropped file. */
    orvaneShell: { closeRequested(): Promise<boolean>; openPath(path: string): void };
    /** Developer helpers for the inspector's console. */
    dumpText(pageIndex?: number): Promise<void>;
    dumpMarks(): void;
    pdfPointAt(clientX: number, clientY: number): [number, number] | null;
    __openUrl(url: string): void;
  }
}

function byId<T extends HTMLElement = HTMLElement>(id: string): T {
  const element = document.getElementById(id);
  if (!element) throw new Error(`the page has no #${id}`);
  return element as T;
}

const bus = new EventBus();
const marks = new MarksList();

const viewer = new PdfViewer(
  {
    viewer: byId("viewer"),
    pageWrap: byId("page-wrap"),
    pdfCanvas: byId<HTMLCanvasElement>("pdf-canvas"),
    textLayer: byId("text-layer"),
    overlayCanvas: byId<HTMLCanvasElement>("overlay-canvas"),
    pageDisplay: byId("page-display"),
    zoomDisplay: byId("zoom-display"),
    prevButton: byId<HTMLButtonElement>("btn-prev"),
    nextButton: byId<HTMLButtonElement>("btn-next"),
    noTextBanner: byId("no-text-banner"),
  },
  bus,
);

new FindBar(
  {
    bar: byId("find-bar"),
    input: byId<HTMLInputElement>("find-input"),
    count: byId("find-count"),
    closeButton: byId("btn-find-close"),
    prevButton: byId("btn-find-prev"),
    nextButton: byId("btn-find-next"),
  },
  bus,
);

const errorDialog = new ErrorDialog(byId("error-modal"), byId("error-modal-msg"), byId("btn-error-close"));
const aboutDialog = new AboutDialog(byId("about-modal"), byId("btn-about-close"), [
  byId("btn-about"),
  byId("btn-about-drop"),
]);
const closeConfirm = new CloseConfirmDialog(
  byId("close-confirm-modal"),
  byId("btn-close-confirm-cancel"),
  byId("btn-close-confirm-ok"),
  () => void shell.close(),
);

window.orvaneDialogs = fileDialogs;

// --- status line, mode and marks status -------------------------------------------------------

const statusMessage = byId("status-msg");

function setStatus(text: string, style: "info" | "plain" = "plain"): void {
  statusMessage.textContent = text;
  statusMessage.classList.toggle("info", style === "info");
}

/** The marking tool; the marking tools read it. */
const state: { mode: Mode } = { mode: "select" };
const modeButtons: Record<Mode, HTMLElement> = { select: byId("btn-mode-select"), draw: byId("btn-mode-draw") };

function setMode(next: Mode): void {
  state.mode = next;
  for (const [name, button] of Object.entries(modeButtons)) button.classList.toggle("active", name === next);
  const wrap = byId("page-wrap");
  wrap.classList.toggle("mode-select", next === "select");
  wrap.classList.toggle("mode-draw", next === "draw");
  bus.dispatch("modechanged", { mode: next });
}

function refreshMarksStatus(): void {
  const { total, here } = marks.counts(viewer.currentPage);
  const texts = marksStatusTexts(total, here);
  byId("marks-badge").textContent = texts.badge;
  byId("hint-msg").textContent = texts.hint;
  for (const id of ["btn-apply", "btn-undo", "btn-clear"]) byId<HTMLButtonElement>(id).disabled = total === 0;
}

bus.on("pagechanged", () => refreshMarksStatus());

// --- loading -----------------------------------------------------------------------------------

/**
 * Loads the document at `path` in place of the open one. A failure shows "Cannot load PDF:"
 * and the reason on the next line; until the new document is parsed the old one stays.
 */
async function load(path: string): Promise<void> {
  setStatus("Loading...", "info");
  try {
    const bytes = await invoke<number[]>("read_file_bytes", { filePath: path });
    const document = await parseDocument(Uint8Array.from(bytes));
    viewer.replaceDocument(document, path);
    marks.clear();
    bus.dispatch("documentloaded", { path, pageCount: document.numPages });
    void shell.setTitle(windowTitleFor(path)).catch(() => undefined);
    byId("drop-zone").hidden = true;
    byId("app").hidden = false;
    await viewer.render();
    const firstPage = viewer.textContent ?? (await (await document.getPage(1)).getTextContent());
    setMode(firstPage.items.length > 0 ? "select" : "draw");
    refreshMarksStatus();
    setStatus("");
  } catch (error) {
    setStatus("");
    errorDialog.show(`Cannot load PDF:\n${errorText(error)}`);
  }
}

async function openWithDialog(): Promise<void> {
  let path: string | null;
  try {
    path = await window.orvaneDialogs.openPdf();
  } catch (error) {
    errorDialog.show(errorText(error));
    return;
  }
  if (path) await load(path);
}

byId("btn-open-drop").addEventListener("click", () => void openWithDialog());
byId("btn-open").addEventListener("click", () => void openWithDialog());

// --- toolbar -------------------------------------------------------------------------------------

byId("btn-zoom-in").addEventListener("click", () => void viewer.zoom(1));
byId("btn-zoom-out").addEventListener("click", () => void viewer.zoom(-1));
byId("btn-zoom-fit").addEventListener("click", () => void viewer.zoomFit());
modeButtons.select.addEventListener("click", () => setMode("select"));
modeButtons.draw.addEventListener("click", () => setMode("draw"));

// --- keyboard ------------------------------------------------------------------------------------

function inTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target.isContentEditable;
}

document.addEventListener("keydown", (event) => {
  if (event.key === "Escape") {
    if (errorDialog.isOpen) errorDialog.close();
    else if (aboutDialog.isOpen) aboutDialog.close();
    return;
  }
  const open = viewer.document !== null;
  if (!open || inTextField(event.target)) return;
  if (event.ctrlKey && !event.altKey) {
    const action =
      event.key === "+" || event.key === "=" ? () => viewer.zoom(1)
      : event.key === "-" ? () => viewer.zoom(-1)
      : event.key === "0" ? () => viewer.zoomFit()
      : null;
    if (action) {
      // The view's own zoom must not scale the whole page.
      event.preventDefault();
      void action();
    }
    return;
  }
  if (event.altKey || event.metaKey) return;
  if (event.key === "ArrowLeft" && !byId<HTMLButtonElement>("btn-prev").disabled) {
    event.preventDefault();
    void viewer.previousPage();
  } else if (event.key === "ArrowRight" && !byId<HTMLButtonElement>("btn-next").disabled) {
    event.preventDefault();
    void viewer.nextPage();
  }
});

document.addEventListener("contextmenu", (event) => event.preventDefault());

// --- host hooks and developer helpers --------------------------------------------------------------

window.orvaneShell = {
  async closeRequested() {
    if (closeConfirm.confirmed || !viewer.document || marks.isEmpty) return true;
    closeConfirm.open();
    return false;
  },
  openPath(path: string) {
    void load(path);
  },
};

window.__openUrl = (url: string) => void shell.openUrl(url).catch((error) => console.warn(errorText(error)));

window.dumpText = async (pageIndex = 0) => {
  if (!viewer.filePath) {
    console.log("No file loaded");
    return;
  }
  try {
    console.log(await invoke<string>("dump_page_text", { filePath: viewer.filePath, pageIndex }));
  } catch (error) {
    console.warn(errorText(error));
  }
};

window.dumpMarks = () => console.log("Marks:", marks.dump());

window.pdfPointAt = (clientX: number, clientY: number) => viewer.clientToPdf(clientX, clientY);

// --- start-up --------------------------------------------------------------------------------------

document.title = APP_TITLE;
setMode("select");
refreshMarksStatus();
void shell
  .startFile()
  .then((path) => {
    if (path) return load(path);
  })
  .catch(() => undefined);
