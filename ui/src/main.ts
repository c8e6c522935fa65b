// Wires the page together: finds the elements, builds the components, and connects them through
// the event bus. The only module that queries the DOM.
import "./polyfills";
import "pdfjs-dist/web/pdf_viewer.css";
import "./styles.css";
import "./tools.css";

import { ApplyFlow } from "./apply";
import { bytesOf, errorText, invoke, onBusyChange, shell } from "./bridge";
import {
  AboutDialog,
  CloseConfirmDialog,
  ErrorDialog,
  fileDialogs,
  SettingsDialog,
  SuccessToast,
  type FileDialogs,
} from "./dialogs";
import { EventBus, type Mode } from "./events";
import { FindBar, type FindSource } from "./find_bar";
import { MarkingTools } from "./marking";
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

const findSource: FindSource = {
  get hasDocument() {
    return viewer.document !== null;
  },
  get pageCount() {
    return viewer.pageCount;
  },
  get currentPage() {
    return viewer.currentPage;
  },
  async pageStrings(page: number) {
    const document = viewer.document;
    if (!document) return [];
    const content = await (await document.getPage(page)).getTextContent();
    return content.items.flatMap((item) => ("str" in item ? [item.str] : []));
  },
  goToPage: (page: number) => viewer.goToPage(page),
};

const findBar = new FindBar(
  {
    bar: byId("find-bar"),
    input: byId<HTMLInputElement>("find-input"),
    count: byId("find-count"),
    closeButton: byId("btn-find-close"),
    prevButton: byId("btn-find-prev"),
    nextButton: byId("btn-find-next"),
    toolbar: byId("toolbar"),
    textLayer: byId("text-layer"),
  },
  bus,
  findSource,
);

const tools = new MarkingTools(
  {
    pageWrap: byId("page-wrap"),
    textLayer: byId("text-layer"),
    overlayCanvas: byId<HTMLCanvasElement>("overlay-canvas"),
    textDeleteButtons: byId("text-del-btns"),
    deleteHotspot: byId("del-hotspot"),
  },
  bus,
  viewer,
  marks,
  invoke,
);

const errorDialog = new ErrorDialog(byId("error-modal"), byId("error-modal-msg"), byId("btn-error-close"));
const aboutDialog = new AboutDialog(
  {
    backdrop: byId("about-modal"),
    closeButton: byId("btn-about-close"),
    openers: [byId("btn-about"), byId("btn-about-drop")],
    version: byId("about-version"),
    website: byId<HTMLAnchorElement>("about-website"),
    support: byId<HTMLAnchorElement>("about-support"),
  },
  (url) => window.__openUrl(url),
);
const settingsDialog = new SettingsDialog(
  {
    backdrop: byId("settings-modal"),
    openButton: byId("btn-settings"),
    closeButton: byId("btn-settings-close"),
    stripMetadata: byId<HTMLInputElement>("chk-strip-meta"),
    removeHidden: byId<HTMLInputElement>("chk-remove-hidden"),
    compressOutput: byId<HTMLInputElement>("chk-compress-output"),
    saveFixture: byId<HTMLInputElement>("chk-save-fixture"),
  },
  invoke,
  pageStorage(),
);
const toast = new SuccessToast(byId("success-toast"), byId("toast-filename"), byId("toolbar"));
const closeConfirm = new CloseConfirmDialog(
  byId("close-confirm-modal"),
  byId("btn-close-confirm-cancel"),
  byId("btn-close-confirm-ok"),
  () => void shell.close(),
);

window.orvaneDialogs = fileDialogs;

// --- status line, mode and marks status -------------------------------------------------------

const statusMessage = byId("status-msg");
const busyMessage = byId("busy-msg");
onBusyChange((busy) => {
  busyMessage.hidden = !busy;
  document.body.classList.toggle("busy", busy);
});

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
  tools.redraw();
}

bus.on("pagechanged", () => refreshMarksStatus());
bus.on("markschanged", () => refreshMarksStatus());

// --- loading -----------------------------------------------------------------------------------

/**
 * Loads the document at `path` in place of the open one. A failure shows "Cannot load PDF:"
 * and the reason on the next line; until the new document is parsed the old one stays.
 */
async function load(path: string): Promise<void> {
  setStatus("Loading...", "info");
  try {
    const answer = await invoke<string | number[]>("read_file_bytes", { filePath: path });
    const document = await parseDocument(bytesOf(answer));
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
byId("btn-undo").addEventListener("click", () => tools.undo());
byId("btn-clear").addEventListener("click", () => tools.clearAll());
byId("btn-find").addEventListener("click", () => findBar.open());

// --- applying ------------------------------------------------------------------------------------

const applyButton = byId<HTMLButtonElement>("btn-apply");
const applyFlow = new ApplyFlow(marks, {
  invoke,
  savePdf: (defaultPath) => window.orvaneDialogs.savePdf(defaultPath),
  filePath: () => viewer.filePath,
  stripMetadata: () => settingsDialog.stripMetadata,
  removeHiddenInformation: () => settingsDialog.removeHiddenInformation,
  setStatus,
  setApplyEnabled: (enabled) => (applyButton.disabled = !enabled),
  marksChanged: () => bus.dispatch("markschanged", {}),
  load,
  showError: (text) => errorDialog.show(text),
  showToast: (name) => toast.show(name),
  log: (...parts) => console.log(...parts),
});
applyButton.addEventListener("click", () => void applyFlow.run());

// --- keyboard ------------------------------------------------------------------------------------

function inTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target.isContentEditable;
}

function inInputOrTextArea(target: EventTarget | null): boolean {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
}

/** While a dialog is up, the editor's own keys stay quiet (Enter must not start Apply behind it). */
function dialogOpen(): boolean {
  return errorDialog.isOpen || aboutDialog.isOpen || settingsDialog.isOpen || closeConfirm.isOpen;
}

document.addEventListener("keydown", (event) => {
  const key = event.key;
  const open = viewer.document !== null;
  const command = (event.ctrlKey || event.metaKey) && !event.altKey;
  if (key === "Escape") {
    // One press closes at most one dialog; a rectangle being drawn is dropped as well.
    if (errorDialog.isOpen) errorDialog.close();
    else if (aboutDialog.isOpen) aboutDialog.close();
    if (open) tools.cancelDrawing();
    return;
  }
  if (key === "F3") {
    event.preventDefault();
    void findBar.f3(event.shiftKey ? -1 : 1);
    return;
  }
  if (command && key.toLowerCase() === "f") {
    event.preventDefault();
    findBar.open();
    return;
  }
  if (event.ctrlKey && !event.altKey && key === "z") {
    // The browser's own undo would act on the find field; here Undo means the marks.
    event.preventDefault();
    if (open) tools.undo();
    return;
  }
  if (!open || dialogOpen()) return;
  if (command && key.toLowerCase() === "a") {
    if (tools.mode === "select" && !inInputOrTextArea(event.target)) {
      event.preventDefault();
      void tools.selectAll();
    }
    return;
  }
  if (inTextField(event.target)) return;
  if (event.ctrlKey && !event.altKey) {
    const action =
      key === "+" || key === "=" ? () => viewer.zoom(1)
      : key === "-" ? () => viewer.zoom(-1)
      : key === "0" ? () => viewer.zoomFit()
      : null;
    if (action) {
      // The view's own zoom must not scale the whole page.
      event.preventDefault();
      void action();
    }
    return;
  }
  if (event.altKey || event.metaKey) return;
  if (key === "ArrowLeft" && !byId<HTMLButtonElement>("btn-prev").disabled) {
    event.preventDefault();
    void viewer.previousPage();
  } else if (key === "ArrowRight" && !byId<HTMLButtonElement>("btn-next").disabled) {
    event.preventDefault();
    void viewer.nextPage();
  } else if ((key === "Delete" || key === "Backspace") && !byId<HTMLButtonElement>("btn-undo").disabled) {
    event.preventDefault();
    tools.undo();
  } else if (key === "Enter" && !applyButton.disabled) {
    // Also when a toolbar button has the focus: Enter means Apply, not that button.
    event.preventDefault();
    void applyFlow.run();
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

/** The page's local storage, or null where the view refuses it. */
function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

document.title = APP_TITLE;
setMode("select");
refreshMarksStatus();
void settingsDialog.loadStored();
void shell
  .startFile()
  .then((path) => {
    if (path) return load(path);
  })
  .catch(() => undefined);
