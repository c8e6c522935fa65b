// The page view: pdf.js document, the current page drawn into its canvas with the selectable
// text layer above it, fit and zoom, page navigation, and the mapping between client points
// and the page's default user space.
import {
  getDocument,
  GlobalWorkerOptions,
  PasswordResponses,
  RenderingCancelledException,
  TextLayer,
  type PageViewport,
  type PDFDocumentProxy,
  type RenderTask,
} from "pdfjs-dist";
import type { TextContent } from "pdfjs-dist/types/src/display/api";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";

import type { EventBus } from "./events";
import { markStartup } from "./startup_timing";
import {
  clientToViewport,
  fitScale,
  pageLabel,
  viewportToClient,
  wheelTurn,
  zoomLabel,
  zoomStep,
} from "./view_utils";

GlobalWorkerOptions.workerSrc = workerUrl;
// The worker starts loading with the page, not with the first document: its script is large, and
// a file named at start-up is read meanwhile. Every document then shares it.
if (typeof Worker !== "undefined") GlobalWorkerOptions.workerPort = new Worker(workerUrl, { type: "module" });

/** Where pdf.js finds its data files inside the application (never on the network). */
function dataUrl(dir: string): string {
  return new URL(`/pdfjs/${dir}/`, window.location.href).href;
}

/** The user cancelled the password question: the file is not opened, and nothing is wrong. */
export class OpeningCancelled extends Error {
  override name = "OpeningCancelled";
}

export interface PasswordSource {
  /** A password tried first (the one of the file a redacted copy was made from). */
  known?: string;
  /** Asks the user; `wrong` when the last one was not correct. Null: the user cancelled. */
  ask(wrong: boolean): Promise<string | null>;
}

export interface ParsedDocument {
  document: PDFDocumentProxy;
  /** The password that opened it; absent when none was needed. */
  password?: string;
  /** The file is encrypted (with or without a password to open it). */
  encrypted: boolean;
}

/**
 * Opens a document from its bytes; scripting stays off and nothing is evaluated from strings. A
 * file that needs a password asks for it through `passwords`, again after a wrong one, until the
 * user cancels (OpeningCancelled).
 */
export async function parseDocument(bytes: Uint8Array, passwords?: PasswordSource): Promise<ParsedDocument> {
  const task = openTask(bytes, passwords?.known);
  let password = passwords?.known;
  let cancelled = false;
  if (passwords) {
    task.onPassword = (update: (answer: string | Error) => void, reason: number) => {
      // pdf.js tries `known` first; a question follows only if it did not open the file.
      void passwords.ask(reason === PasswordResponses.INCORRECT_PASSWORD).then(
        (answer) => {
          if (answer === null) {
            cancelled = true;
            update(new OpeningCancelled("Opening cancelled"));
          } else {
            password = answer;
            update(answer);
          }
        },
        (error: unknown) => update(error instanceof Error ? error : new Error(String(error))),
      );
    };
  }
  let document: PDFDocumentProxy;
  try {
    document = await task.promise;
  } catch (error) {
    if (cancelled) {
      void task.destroy().catch(() => undefined);
      throw new OpeningCancelled("Opening cancelled");
    }
    throw error;
  }
  const [info, permissions] = await Promise.all([
    document.getMetadata().then(
      (metadata) => metadata.info as { EncryptFilterName?: string | null },
      () => ({ EncryptFilterName: null }),
    ),
    document.getPermissions().catch(() => null),
  ]);
  const encrypted = Boolean(info.EncryptFilterName) || permissions !== null;
  // A password pdf.js did not need (an unencrypted file, or one that opens without it) is not kept.
  return encrypted && password !== undefined ? { document, password, encrypted } : { document, encrypted };
}

function openTask(bytes: Uint8Array, password: string | undefined) {
  return getDocument({
    data: bytes,
    ...(password === undefined ? {} : { password }),
    cMapUrl: dataUrl("cmaps"),
    cMapPacked: true,
    standardFontDataUrl: dataUrl("standard_fonts"),
    wasmUrl: dataUrl("wasm"),
    iccUrl: dataUrl("iccs"),
    isEvalSupported: false,
    enableXfa: false,
    stopAtErrors: false,
  });
}

export interface ViewerElements {
  viewer: HTMLElement;
  pageWrap: HTMLElement;
  pdfCanvas: HTMLCanvasElement;
  textLayer: HTMLElement;
  overlayCanvas: HTMLCanvasElement;
  pageDisplay: HTMLElement;
  zoomDisplay: HTMLElement;
  prevButton: HTMLButtonElement;
  nextButton: HTMLButtonElement;
  noTextBanner: HTMLElement;
}

/** How long wheel paging rests after a turn, and how long a resize waits for the next one. */
const WHEEL_GUARD_MS = 320;
const RESIZE_DELAY_MS = 100;

export class PdfViewer {
  document: PDFDocumentProxy | null = null;
  filePath: string | null = null;
  pageCount = 0;
  currentPage = 1;
  fitScale = 1;
  zoomFactor = 1;
  viewport: PageViewport | null = null;
  /** Text items of the page shown by the last completed render. */
  textContent: TextContent | null = null;
  /** The text layer's element of each text item of that page, in content order. */
  textDivs: HTMLElement[] = [];

  #password: string | undefined;
  #generation = 0;
  #renderTask: RenderTask | null = null;
  /** The canvases' size in viewport units (CSS pixels): the viewport's size, fractions dropped. */
  #canvasWidth = 0;
  #canvasHeight = 0;
  #pagingGuard = false;
  #resizeTimer: ReturnType<typeof setTimeout> | undefined;
  /** The viewer's size when the fit scale was last computed. */
  #fitSize = "";

  constructor(
    private readonly el: ViewerElements,
    private readonly bus: EventBus,
  ) {
    el.prevButton.addEventListener("click", () => void this.previousPage());
    el.nextButton.addEventListener("click", () => void this.nextPage());
    // Non-passive, so that a wheel step that turns the page or zooms can suppress scrolling.
    el.viewer.addEventListener("wheel", (event) => this.#onWheel(event), { passive: false });
    // The viewer's own size: the window's, less the side panels that are open.
    new ResizeObserver(() => this.#onResize()).observe(el.viewer);
  }

  /**
   * Makes `document` the open document, page 1 at fit; the previous one is closed. `password` is
   * the one the file was opened with: kept in memory for this file only, and handed to the
   * commands that read it.
   */
  replaceDocument(document: PDFDocumentProxy, path: string, password?: string): void {
    const previous = this.document;
    this.#cancelRender();
    this.document = document;
    this.filePath = path;
    this.#password = password;
    this.pageCount = document.numPages;
    this.currentPage = 1;
    this.zoomFactor = 1;
    this.textContent = null;
    if (previous && previous !== document) void previous.destroy();
  }

  /** The open file as every command that reads it takes it: its path, and its password if it has one. */
  fileArgs(): { filePath: string; password?: string } | null {
    if (this.filePath === null) return null;
    return this.#password === undefined ? { filePath: this.filePath } : { filePath: this.filePath, password: this.#password };
  }

  /** The password the open file was opened with (for reading its redacted copy back). */
  get password(): string | undefined {
    return this.#password;
  }

  /**
   * Renders the current page. Resolves true when this render completed, false when a newer
   * one took over; drawing errors other than cancellation reject.
   */
  async render(): Promise<boolean> {
    const document = this.document;
    if (!document) return false;
    this.#cancelRender();
    const generation = ++this.#generation;
    const pageNumber = this.currentPage;
    const page = await document.getPage(pageNumber);
    if (generation !== this.#generation) return false;

    const unscaled = page.getViewport({ scale: 1 });
    this.#fitSize = this.#viewerSize();
    this.fitScale = fitScale(this.el.viewer.clientWidth, this.el.viewer.clientHeight, unscaled.width, unscaled.height);
    const viewport = page.getViewport({ scale: this.fitScale * this.zoomFactor });
    this.#sizeCanvases(viewport);

    const ratio = window.devicePixelRatio || 1;
    const task = page.render({
      canvas: this.el.pdfCanvas,
      viewport,
      transform: ratio !== 1 ? [ratio, 0, 0, ratio, 0, 0] : undefined,
    });
    this.#renderTask = task;
    const [textContent] = await Promise.all([
      page.getTextContent(),
      task.promise.then(
        () => markStartup("page-drawn"),
        (error: unknown) => {
          if (!(error instanceof RenderingCancelledException)) throw error;
        },
      ),
    ]);
    if (generation !== this.#generation) return false;

    this.#renderTask = null;
    this.viewport = viewport;
    this.textContent = textContent;
    const layer = this.el.textLayer;
    layer.replaceChildren();
    layer.style.setProperty("--total-scale-factor", String(viewport.scale));
    const textLayer = new TextLayer({ textContentSource: textContent, container: layer, viewport });
    await textLayer.render();
    if (generation !== this.#generation) return false;
    this.textDivs = textLayer.textDivs;

    this.el.pageDisplay.textContent = pageLabel(pageNumber, this.pageCount);
    this.el.prevButton.disabled = pageNumber <= 1;
    this.el.nextButton.disabled = pageNumber >= this.pageCount;
    this.el.zoomDisplay.textContent = zoomLabel(this.fitScale, this.zoomFactor);
    const hasText = textContent.items.length > 0;
    this.el.noTextBanner.hidden = hasText;
    this.bus.dispatch("pagerendered", { page: pageNumber, pageCount: this.pageCount, hasText });
    return true;
  }

  /** Moves to a page (1-based) and renders it; the marks status follows through `pagechanged`. */
  async goToPage(page: number): Promise<void> {
    if (!this.document || page < 1 || page > this.pageCount || page === this.currentPage) return;
    this.currentPage = page;
    await this.#quietly(this.render());
    this.bus.dispatch("pagechanged", { page });
  }

  previousPage(): Promise<void> {
    return this.goToPage(this.currentPage - 1);
  }

  nextPage(): Promise<void> {
    return this.goToPage(this.currentPage + 1);
  }

  /** One zoom step; at a limit nothing is rendered. */
  async zoom(direction: 1 | -1): Promise<void> {
    if (!this.document) return;
    const next = zoomStep(this.zoomFactor, direction);
    if (next === this.zoomFactor) return;
    this.zoomFactor = next;
    await this.#quietly(this.render());
  }

  /** Back to fit; always renders. */
  async zoomFit(): Promise<void> {
    if (!this.document) return;
    this.zoomFactor = 1;
    await this.#quietly(this.render());
  }

  /** A client point (CSS pixels of the view) in the page's default user space. */
  clientToPdf(clientX: number, clientY: number): [number, number] | null {
    if (!this.viewport) return null;
    const [x, y] = clientToViewport(
      clientX,
      clientY,
      this.el.pdfCanvas.getBoundingClientRect(),
      this.#canvasWidth,
      this.#canvasHeight,
    );
    return this.canvasToPdf(x, y);
  }

  /** A point in canvas (viewport) units in user space; rotation and the view box are undone here. */
  canvasToPdf(x: number, y: number): [number, number] | null {
    if (!this.viewport) return null;
    const [px, py] = this.viewport.convertToPdfPoint(x, y) as [number, number];
    return [px, py];
  }

  /** A user-space point in canvas (viewport) units. */
  pdfToCanvas(x: number, y: number): [number, number] | null {
    if (!this.viewport) return null;
    const [cx, cy] = this.viewport.convertToViewportPoint(x, y) as [number, number];
    return [cx, cy];
  }

  /** A user-space point in client coordinates. */
  pdfToClient(x: number, y: number): [number, number] | null {
    const point = this.pdfToCanvas(x, y);
    if (!point) return null;
    return viewportToClient(
      point[0],
      point[1],
      this.el.pdfCanvas.getBoundingClientRect(),
      this.#canvasWidth,
      this.#canvasHeight,
    );
  }

  /** The overlay's drawing context, scaled so that one unit is one viewport unit. */
  overlayContext(): CanvasRenderingContext2D | null {
    const context = this.el.overlayCanvas.getContext("2d");
    if (!context) return null;
    const ratio = this.el.overlayCanvas.width / Math.max(1, this.#canvasWidth);
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    return context;
  }

  #sizeCanvases(viewport: PageViewport): void {
    // The canvases show the viewport at one CSS pixel per unit; their pixels are multiplied by
    // the device pixel ratio so the page stays sharp on dense screens.
    const ratio = window.devicePixelRatio || 1;
    this.#canvasWidth = Math.floor(viewport.width);
    this.#canvasHeight = Math.floor(viewport.height);
    for (const canvas of [this.el.pdfCanvas, this.el.overlayCanvas]) {
      canvas.width = Math.floor(this.#canvasWidth * ratio);
      canvas.height = Math.floor(this.#canvasHeight * ratio);
      canvas.style.width = `${this.#canvasWidth}px`;
      canvas.style.height = `${this.#canvasHeight}px`;
    }
    this.el.pageWrap.style.width = `${this.#canvasWidth}px`;
    this.el.pageWrap.style.height = `${this.#canvasHeight}px`;
  }

  #cancelRender(): void {
    this.#renderTask?.cancel();
    this.#renderTask = null;
  }

  /** Page changes and zooms report nothing to the user; a failure is only logged. */
  async #quietly(render: Promise<boolean>): Promise<void> {
    try {
      await render;
    } catch (error) {
      console.warn("render failed:", error);
    }
  }

  #onWheel(event: WheelEvent): void {
    if (!this.document) return;
    if (event.ctrlKey) {
      event.preventDefault();
      void this.zoom(event.deltaY < 0 ? 1 : -1);
      return;
    }
    if (this.#pagingGuard) return;
    const viewer = this.el.viewer;
    const turn = wheelTurn({
      deltaY: event.deltaY,
      scrollTop: viewer.scrollTop,
      clientHeight: viewer.clientHeight,
      scrollHeight: viewer.scrollHeight,
      page: this.currentPage,
      pageCount: this.pageCount,
    });
    if (turn === "none") return;
    event.preventDefault();
    this.#pagingGuard = true;
    const forward = turn === "next";
    void this.goToPage(this.currentPage + (forward ? 1 : -1)).finally(() => {
      viewer.scrollTop = forward ? 0 : viewer.scrollHeight;
      setTimeout(() => (this.#pagingGuard = false), WHEEL_GUARD_MS);
    });
  }

  #viewerSize(): string {
    return `${this.el.viewer.clientWidth}x${this.el.viewer.clientHeight}`;
  }

  #onResize(): void {
    if (!this.document || this.zoomFactor !== 1) return;
    clearTimeout(this.#resizeTimer);
    this.#resizeTimer = setTimeout(() => {
      // A size the last fit already used (the editor just shown, a panel opened and closed) draws nothing.
      if (this.document && this.zoomFactor === 1 && this.#viewerSize() !== this.#fitSize) {
        void this.#quietly(this.render());
      }
    }, RESIZE_DELAY_MS);
  }
}
