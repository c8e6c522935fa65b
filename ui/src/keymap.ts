// The page's keyboard map as one pure function: a key press and the state of the page in, the
// action and whether the browser's own handling is suppressed out. The page carries the action
// out; nothing here touches the DOM.
import type { Mode } from "./events";

export type KeyAction =
  | "escape"
  | "find-open"
  | "find-next"
  | "find-previous"
  | "undo"
  | "redo"
  | "select-all"
  | "zoom-in"
  | "zoom-out"
  | "zoom-fit"
  | "previous-page"
  | "next-page"
  | "first-page"
  | "last-page"
  | "page-up"
  | "page-down"
  | "apply";

export interface KeyPress {
  /** KeyboardEvent.key. */
  key: string;
  ctrl?: boolean;
  meta?: boolean;
  alt?: boolean;
  shift?: boolean;
  /** Where the key was typed: a text field (input or text area), another editable element, or elsewhere. */
  target?: "field" | "editable" | "other";
}

export interface PageState {
  documentOpen: boolean;
  /** A modal dialog is up: only Escape reaches the page then. */
  dialogOpen: boolean;
  mode: Mode;
  previousEnabled: boolean;
  nextEnabled: boolean;
  undoEnabled: boolean;
  applyEnabled: boolean;
}

/** What the page does with a key: an action (or none) and whether the browser's default is suppressed. */
export interface KeyDecision {
  action: KeyAction | null;
  preventDefault: boolean;
}

const act = (action: KeyAction | null, preventDefault = true): KeyDecision => ({ action, preventDefault });

const PAGE_KEYS: Record<string, KeyAction> = {
  Home: "first-page",
  End: "last-page",
  PageUp: "page-up",
  PageDown: "page-down",
};

const ZOOM_KEYS: Record<string, KeyAction> = { "+": "zoom-in", "=": "zoom-in", "-": "zoom-out", "0": "zoom-fit" };

/** The page's answer to a key press; null when the key is not the page's (the browser keeps it). */
export function keyDecision(press: KeyPress, state: PageState): KeyDecision | null {
  const { key } = press;
  const ctrl = !!press.ctrl && !press.alt;
  const command = (!!press.ctrl || !!press.meta) && !press.alt;
  const target = press.target ?? "other";
  // Escape closes the topmost dialog (every one of them) and drops a rectangle being drawn.
  if (key === "Escape") return act("escape", false);
  if (state.dialogOpen) return null;
  if (key === "F3") return act(press.shift ? "find-previous" : "find-next");
  if (command && key.toLowerCase() === "f") return act("find-open");
  // Redo and Undo work in a text field too: the browser's own undo would act on the field.
  if (ctrl && (key === "y" || key === "Y" || ((key === "z" || key === "Z") && press.shift))) {
    return act(state.documentOpen ? "redo" : null);
  }
  if (ctrl && key === "z") return act(state.documentOpen ? "undo" : null);
  if (!state.documentOpen) return null;
  if (command && key.toLowerCase() === "a") {
    return state.mode === "select" && target !== "field" ? act("select-all") : null;
  }
  if (target !== "other") return null;
  if (ctrl) {
    // The view's own zoom must not scale the whole page.
    const zoom = ZOOM_KEYS[key];
    return zoom ? act(zoom) : null;
  }
  if (press.alt || press.meta || press.ctrl) return null;
  if (key === "ArrowLeft") return state.previousEnabled ? act("previous-page") : null;
  if (key === "ArrowRight") return state.nextEnabled ? act("next-page") : null;
  if (key in PAGE_KEYS) return act(PAGE_KEYS[key]);
  if (key === "Delete" || key === "Backspace") return state.undoEnabled ? act("undo") : null;
  // Also when a toolbar button has the focus: Enter means Apply, not that button.
  if (key === "Enter") return state.applyEnabled ? act("apply") : null;
  return null;
}
