// The marking tools wired together: the drawing tool and the text selection make and delete
// marks, the overlay paints them. Every change of the list goes through here, as one step of the
// history (so the delete controls are undone like any other action), and is announced with
// "markschanged"; the page answers with a repaint. The mode and the pointer over the page
// are kept here, since more than one part reads them.
import type { EngineGlyphs } from "./engine_glyphs";
import type { EventBus, Mode } from "./events";
import { DrawTool } from "./draw_tool";
import type { MarksHistory, StepKind } from "./history";
import type { Point } from "./mark_geometry";
import type { MarkData, MarkId, MarksList } from "./marks";
import { Overlay } from "./overlay";
import { PageCoords } from "./page_coords";
import { TextSelection } from "./text_selection";
import type { PdfViewer } from "./viewer";

export interface MarkingElements {
  pageWrap: HTMLElement;
  textLayer: HTMLElement;
  overlayCanvas: HTMLCanvasElement;
  /** Holds the "×" buttons of text-mark groups. */
  textDeleteButtons: HTMLElement;
  /** The click target over a hovered area's delete circle. */
  deleteHotspot: HTMLElement;
}

type Invoke = <T = unknown>(name: string, args: Record<string, unknown>) => Promise<T>;

export class MarkingTools {
  #mode: Mode = "select";
  /** The pointer over the page in canvas units, for the text-mark buttons; null outside. */
  #pointer: Point | null = null;
  readonly #overlay: Overlay;
  readonly #draw: DrawTool;
  readonly #text: TextSelection;

  constructor(
    el: MarkingElements,
    private readonly bus: EventBus,
    private readonly viewer: PdfViewer,
    private readonly marks: MarksList,
    private readonly history: MarksHistory,
    invoke: Invoke,
    glyphs: Pick<EngineGlyphs, "page">,
  ) {
    const coords = new PageCoords(viewer, el.pageWrap);
    const mode = () => this.#mode;
    this.#overlay = new Overlay(el, viewer, coords, {
      deleteArea: (id) => this.#delete(id),
      deleteGroup: (group) => this.#deleteGroup(group),
    });
    this.#draw = new DrawTool(
      { overlayCanvas: el.overlayCanvas, controls: [el.deleteHotspot, el.textDeleteButtons] },
      viewer,
      marks,
      coords,
      {
        mode,
        repaint: () => this.redraw(),
        addArea: (mark) => this.#add([mark], "mark"),
        deleteArea: (id) => this.#delete(id),
      },
    );

    el.pageWrap.addEventListener("mousemove", (event) => {
      if (this.#draw.drawing) return;
      const point = coords.canvasPoint(event);
      this.#pointer = point;
      if (!point) return;
      this.#draw.hover(point);
      this.#overlay.showTextButtons(point, false);
    });
    el.pageWrap.addEventListener("mouseleave", () => {
      this.#pointer = null;
      this.#draw.unhover();
      this.#overlay.hideTextButtons();
    });

    this.#text = new TextSelection(el.textLayer, viewer, marks, coords, invoke, glyphs, {
      mode,
      addText: (made, action) => this.#add(made, action),
    });

    bus.on("modechanged", ({ mode: next }) => {
      this.#mode = next;
      this.#draw.modeChanged();
      this.redraw();
    });
    bus.on("pagechanged", () => this.#reset());
    bus.on("documentloaded", () => this.#reset());
    bus.on("pagerendered", () => this.redraw());
  }

  get mode(): Mode {
    return this.#mode;
  }

  get drawing(): boolean {
    return this.#draw.drawing;
  }

  /** Escape: the rectangle being drawn is dropped without a mark. */
  cancelDrawing(): void {
    this.#draw.cancel();
  }

  selectAll(): Promise<void> {
    return this.#text.selectAll();
  }

  /** Paints the current page's marks, the rectangle being drawn and the delete controls. */
  /** Draws the marks in the boxes' colour from the settings (null: the marking colours). */
  setBoxColor(colour: string | null): void {
    this.#overlay.boxColor = colour;
    this.redraw();
  }

  redraw(): void {
    const page = this.viewer.currentPage;
    this.#overlay.paint({
      page,
      marks: this.marks.all,
      drawing: this.#draw.drawingRect,
      hovered: this.#draw.hoveredOn(page),
      pointer: this.#pointer,
    });
  }

  /** A new page or document: no hover, no drawing, no selection in progress. */
  #reset(): void {
    this.#draw.reset();
    this.#text.reset();
  }

  #add(made: MarkData[], action: StepKind): void {
    this.history.add(action, made);
    this.#changed();
  }

  #delete(id: MarkId): void {
    if (this.history.remove([id])) this.#changed();
  }

  #deleteGroup(group: number): void {
    if (this.history.remove(this.marks.groupIds(group))) this.#changed();
  }

  #changed(): void {
    // What lies under the pointer may have changed; the next pointer move finds the hovered area again.
    this.#draw.forgetHover();
    this.bus.dispatch("markschanged", {});
  }
}
