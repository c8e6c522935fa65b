// Wires the page together: finds the elements, builds the components, and connects them through
// the event bus. The only module that queries the DOM.
import { markStartup } from "./startup_timing";
markStartup("script");
import "./polyfills";
import "pdfjs-dist/web/pdf_viewer.css";
import "./styles.css";
import "./tools.css";

import { ApplyFlow, type ApplyOutcome } from "./apply";
import { bytesOf, errorText, invoke, onBusyChange, shell } from "./bridge";
import { CheckPanel } from "./check_panel";
import { appliedMarks, documentPlaces, pagesItems } from "./check_sources";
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
import { Flash } from "./flash";
import { MarksHistory } from "./history";
import { MarkingTools } from "./marking";
import { markedText, MarksList, marksStatusTexts, type TextMark, type TextMarkData } from "./marks";
import { MarksPanel } from "./marks_panel";
import { ConfirmDialog } from "./confirm_dialog";
import { pageItems } from "./page_text";
import { checkResult, type AppliedMark, type CheckResult } from "./result_check";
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

// A file named at start-up is asked for and read first, while the rest of the page is built and
// pdf.js's worker starts.
markStartup("start-file-asked");
const startFile = shell.startFile().catch(() => null);
const startBytes = startFile.then((path) =>
  path ? invoke<string | number[]>("read_file_bytes", { filePath: path }) : null,
);
startBytes.catch(() => undefined);

const bus = new EventBus();
const marks = new MarksList();
const history = new MarksHistory(marks);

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
  async pageItems(page: number) {
    const document = viewer.document;
    if (!document) return [];
    return pageItems(await (await document.getPage(page)).getTextContent());
  },
  textDivs: () => viewer.textDivs,
  goToPage: (page: number) => viewer.goToPage(page),
  addMarks(make: (nextGroup: () => number) => TextMarkData[]) {
    // A hit marked before (same page, text and place) is not marked twice.
    const key = (m: TextMarkData) => `${m.page}|${m.textToBlank}|${m.x.toFixed(1)}|${m.y.toFixed(1)}`;
    const known = new Set(marks.all.filter((m): m is TextMark => m.kind === "text").map(key));
    const made = make(() => marks.nextGroup()).filter((m) => !known.has(key(m)));
    if (made.length === 0) return 0;
    // Several hits made at once are undone at once.
    const batch = made.length > 1 ? marks.nextGroup() : undefined;
    marks.add(...made.map((mark) => (batch === undefined ? mark : { ...mark, batch })));
    bus.dispatch("markschanged", {});
    return made.length;
  },
};

const findBar = new FindBar(
  {
    bar: byId("find-bar"),
    input: byId<HTMLInputElement>("find-input"),
    count: byId("find-count"),
    closeButton: byId("btn-find-close"),
    prevButton: byId("btn-find-prev"),
    nextButton: byId("btn-find-next"),
    matchCase: byId<HTMLInputElement>("find-case"),
    wholeWord: byId<HTMLInputElement>("find-word"),
    kind: byId<HTMLSelectElement>("find-kind"),
    markButton: byId<HTMLButtonElement>("btn-find-mark"),
    markAllButton: byId<HTMLButtonElement>("btn-find-mark-all"),
    progress: byId("find-progress"),
    progressText: byId("find-progress-text"),
    cancelButton: byId("btn-find-cancel"),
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
// "Apply first": the marks are applied and checked; the window closes when the check is clean,
// and stays open to show what it found otherwise.
byId("btn-close-confirm-apply").addEventListener("click", () => {
  closeConfirm.close();
  void applyAndCheck().then(({ outcome, check }) => {
    if (outcome === "done" && check && check.findings.length === 0) void shell.close();
  });
});

const openConfirm = new ConfirmDialog(
  byId("open-confirm-modal"),
  byId("btn-open-confirm-cancel"),
  byId("btn-open-confirm-ok"),
);
const flash = new Flash(byId("flash-box"), byId("page-wrap"), viewer);

/** Shows a mark or a finding: its page, then an outline around it. */
async function showOnPage(page: number, rect: { x: number; y: number; width: number; height: number }): Promise<void> {
  await viewer.goToPage(page);
  if (viewer.currentPage === page) flash.show(rect);
}

const marksPanel = new MarksPanel(
  {
    panel: byId("marks-panel"),
    list: byId("marks-list"),
    closeButton: byId("btn-marks-panel-close"),
    toggleButton: byId("btn-marks-panel"),
  },
  {
    jump: (id) => {
      const mark = marks.byId(id);
      if (mark) void showOnPage(mark.page, mark);
    },
    remove: (id) => {
      marks.remove(id);
      bus.dispatch("markschanged", {});
    },
  },
);
const checkPanel = new CheckPanel(
  { panel: byId("check-panel"), summary: byId("check-summary"), list: byId("check-list"), closeButton: byId("btn-check-close") },
  (finding) => void showOnPage(finding.page, finding.rect),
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

const modeButtons: Record<Mode, HTMLElement> = { select: byId("btn-mode-select"), draw: byId("btn-mode-draw") };

function setMode(next: Mode): void {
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
  for (const id of ["btn-apply", "btn-clear"]) byId<HTMLButtonElement>(id).disabled = total === 0;
  // After "Clear all" the list is empty but can come back.
  byId<HTMLButtonElement>("btn-undo").disabled = !(viewer.document && history.canUndo);
  tools.redraw();
  marksPanel.update(marks.all, viewer.currentPage);
}

bus.on("pagechanged", () => refreshMarksStatus());
bus.on("markschanged", ({ byHistory }) => {
  if (!byHistory) history.changed();
  refreshMarksStatus();
});

function undo(): void {
  if (history.undo(viewer.currentPage)) bus.dispatch("markschanged", { byHistory: true });
}

function redo(): void {
  if (history.redo()) bus.dispatch("markschanged", { byHistory: true });
}

function clearAll(): void {
  if (history.clearAll()) bus.dispatch("markschanged", { byHistory: true });
}

// --- page-number box ---------------------------------------------------------------------------

const pageInput = byId<HTMLInputElement>("page-input");

function showPageNumber(): void {
  pageInput.disabled = viewer.document === null;
  pageInput.value = viewer.document ? String(viewer.currentPage) : "";
}

bus.on("pagerendered", () => showPageNumber());
bus.on("pagechanged", () => showPageNumber());
pageInput.addEventListener("keydown", (event) => {
  if (event.key === "Enter") {
    event.preventDefault();
    event.stopPropagation();
    const wanted = Number.parseInt(pageInput.value.trim(), 10);
    if (Number.isFinite(wanted) && viewer.document) {
      void viewer.goToPage(Math.min(Math.max(wanted, 1), viewer.pageCount)).then(showPageNumber);
    } else {
      showPageNumber();
    }
    pageInput.select();
  } else if (event.key === "Escape") {
    event.preventDefault();
    event.stopPropagation();
    showPageNumber();
    pageInput.blur();
  }
});
pageInput.addEventListener("focus", () => pageInput.select());
pageInput.addEventListener("blur", () => showPageNumber());

// --- loading -----------------------------------------------------------------------------------

/**
 * Loads the document at `path` in place of the open one. A failure shows "Cannot load PDF:"
 * and the reason on the next line; until the new document is parsed the old one stays.
 */
async function load(path: string, bytes?: Promise<string | number[] | null>): Promise<void> {
  setStatus("Loading...", "info");
  try {
    markStartup("load");
    const answer = (await bytes) ?? (await invoke<string | number[]>("read_file_bytes", { filePath: path }));
    markStartup("bytes");
    const document = await parseDocument(bytesOf(answer));
    markStartup("parsed");
    viewer.replaceDocument(document, path);
    marks.clear();
    history.reset();
    flash.hide();
    checkPanel.hide();
    bus.dispatch("documentloaded", { path, pageCount: document.numPages });
    void shell.setTitle(windowTitleFor(path)).catch(() => undefined);
    byId("drop-zone").hidden = true;
    byId("app").hidden = false;
    await viewer.render();
    markStartup("page-ready");
    const firstPage = viewer.textContent ?? (await (await document.getPage(1)).getTextContent());
    setMode(firstPage.items.length > 0 ? "select" : "draw");
    refreshMarksStatus();
    setStatus("");
  } catch (error) {
    setStatus("");
    errorDialog.show(`Cannot load PDF:\n${errorText(error)}`);
  }
}

/** Unapplied marks would be lost by opening another file: the user is asked first. */
async function mayDiscardMarks(): Promise<boolean> {
  if (!viewer.document || marks.isEmpty) return true;
  return openConfirm.ask();
}

/** Opening a named file (dropped on the window or passed by the desktop). */
async function openPath(path: string): Promise<void> {
  if (await mayDiscardMarks()) await load(path);
}

async function openWithDialog(): Promise<void> {
  if (!(await mayDiscardMarks())) return;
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
byId("btn-undo").addEventListener("click", () => undo());
byId("btn-clear").addEventListener("click", () => clearAll());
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

/**
 * Applies the marks, then checks the reloaded result with pdf.js's own text extraction. The
 * text each mark covers is read from the document before it is replaced.
 */
async function applyAndCheck(): Promise<{ outcome: ApplyOutcome; check: CheckResult | null }> {
  const before = viewer.document;
  if (!before || marks.isEmpty || applyFlow.running) return { outcome: await applyFlow.run(), check: null };
  let applied: AppliedMark[];
  try {
    applied = await appliedMarks(before, marks.all);
  } catch (error) {
    console.warn("[check] could not read the marked text:", errorText(error));
    applied = marks.all.map((mark) => ({ ...mark, text: markedText(mark) }));
  }
  // What lay under drawn areas and select-all lines was marked too, for the hidden places.
  const areaTexts = applied.filter((_, i) => !markedText(marks.all[i])).map((mark) => mark.text);
  const outcome = await applyFlow.run(areaTexts);
  const output = viewer.document;
  if (outcome !== "done" || !output || output === before) return { outcome, check: null };
  checkPanel.checking();
  try {
    const started = performance.now();
    const pages = await pagesItems(output, new Set(applied.map((mark) => mark.page)));
    const places = await documentPlaces(output);
    if (viewer.document !== output) return { outcome, check: null };
    const check = checkResult(applied, pages, places);
    console.log("[check]", check.findings.length, "findings in", Math.round(performance.now() - started), "ms");
    checkPanel.show(check);
    return { outcome, check };
  } catch (error) {
    checkPanel.failed(errorText(error));
    return { outcome, check: null };
  }
}

applyButton.addEventListener("click", () => void applyAndCheck());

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
  return errorDialog.isOpen || aboutDialog.isOpen || settingsDialog.isOpen || closeConfirm.isOpen || openConfirm.isOpen;
}

document.addEventListener("keydown", (event) => {
  const key = event.key;
  const open = viewer.document !== null;
  const command = (event.ctrlKey || event.metaKey) && !event.altKey;
  if (key === "Escape") {
    // One press closes at most one dialog; a rectangle being drawn is dropped as well.
    if (errorDialog.isOpen) errorDialog.close();
    else if (aboutDialog.isOpen) aboutDialog.close();
    else if (settingsDialog.isOpen) settingsDialog.close();
    else if (openConfirm.isOpen) openConfirm.answer(false);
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
  if (event.ctrlKey && !event.altKey && (key === "y" || key === "Y" || ((key === "z" || key === "Z") && event.shiftKey))) {
    event.preventDefault();
    if (open) redo();
    return;
  }
  if (event.ctrlKey && !event.altKey && key === "z") {
    // The browser's own undo would act on the find field; here Undo means the marks.
    event.preventDefault();
    if (open) undo();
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
  } else if ((key === "PageUp" || key === "PageDown" || key === "Home" || key === "End") && !event.ctrlKey) {
    event.preventDefault();
    const target =
      key === "Home" ? 1 : key === "End" ? viewer.pageCount : viewer.currentPage + (key === "PageDown" ? 1 : -1);
    void viewer.goToPage(target);
  } else if ((key === "Delete" || key === "Backspace") && !byId<HTMLButtonElement>("btn-undo").disabled) {
    event.preventDefault();
    undo();
  } else if (key === "Enter" && !applyButton.disabled) {
    // Also when a toolbar button has the focus: Enter means Apply, not that button.
    event.preventDefault();
    void applyAndCheck();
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
    void openPath(path);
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
void startFile
  .then((path) => {
    markStartup("start-file");
    if (path) return load(path, startBytes);
  })
  .catch(() => undefined);
