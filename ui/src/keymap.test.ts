import { describe, expect, it } from "vitest";
import { keyDecision, type KeyAction, type KeyPress, type PageState } from "./keymap";

const OPEN: PageState = {
  documentOpen: true,
  dialogOpen: false,
  mode: "select",
  previousEnabled: true,
  nextEnabled: true,
  undoEnabled: true,
  applyEnabled: true,
};
const CLOSED: PageState = { ...OPEN, documentOpen: false, previousEnabled: false, nextEnabled: false, undoEnabled: false, applyEnabled: false };

// [the case, key press, page state, action (null: none), browser's default suppressed ("-": the key is not the page's)]
const cases: [string, KeyPress, PageState, KeyAction | null, boolean | "-"][] = [
  ["Escape closes a dialog", { key: "Escape" }, { ...OPEN, dialogOpen: true }, "escape", false],
  ["Escape in a text field still reaches the page", { key: "Escape", target: "field" }, OPEN, "escape", false],
  ["Escape without a document", { key: "Escape" }, CLOSED, "escape", false],
  ["a dialog keeps Enter from starting Apply behind it", { key: "Enter" }, { ...OPEN, dialogOpen: true }, null, "-"],
  ["a dialog keeps Ctrl+Z for its own field", { key: "z", ctrl: true, target: "field" }, { ...OPEN, dialogOpen: true }, null, "-"],
  ["F3 without a document opens the find panel", { key: "F3" }, CLOSED, "find-next", true],
  ["Shift+F3 goes back", { key: "F3", shift: true }, OPEN, "find-previous", true],
  ["Ctrl+F", { key: "f", ctrl: true }, CLOSED, "find-open", true],
  ["Cmd+F", { key: "F", meta: true }, OPEN, "find-open", true],
  ["Ctrl+Alt+F is not find", { key: "f", ctrl: true, alt: true }, OPEN, null, "-"],
  ["Ctrl+Z in the find field is Undo", { key: "z", ctrl: true, target: "field" }, OPEN, "undo", true],
  ["Ctrl+Z without a document does nothing, quietly", { key: "z", ctrl: true }, CLOSED, null, true],
  ["Ctrl+Shift+Z", { key: "Z", ctrl: true, shift: true }, OPEN, "redo", true],
  ["Ctrl+Y", { key: "y", ctrl: true }, OPEN, "redo", true],
  ["Cmd+Z is not the page's", { key: "z", meta: true }, OPEN, null, "-"],
  ["Ctrl+A in select mode", { key: "a", ctrl: true }, OPEN, "select-all", true],
  ["Ctrl+A over a contenteditable", { key: "a", ctrl: true, target: "editable" }, OPEN, "select-all", true],
  ["Ctrl+A in a text field selects its text", { key: "a", ctrl: true, target: "field" }, OPEN, null, "-"],
  ["Ctrl+A in draw mode", { key: "a", ctrl: true }, { ...OPEN, mode: "draw" }, null, "-"],
  ["Ctrl+A without a document", { key: "a", ctrl: true }, CLOSED, null, "-"],
  ["Ctrl+= zooms in", { key: "=", ctrl: true }, OPEN, "zoom-in", true],
  ["Ctrl++ zooms in", { key: "+", ctrl: true }, OPEN, "zoom-in", true],
  ["Ctrl+- zooms out", { key: "-", ctrl: true }, OPEN, "zoom-out", true],
  ["Ctrl+0 fits", { key: "0", ctrl: true }, OPEN, "zoom-fit", true],
  ["zoom keys in a text field stay the field's", { key: "0", ctrl: true, target: "field" }, OPEN, null, "-"],
  ["other Ctrl keys stay the browser's", { key: "c", ctrl: true }, OPEN, null, "-"],
  ["Left arrow", { key: "ArrowLeft" }, OPEN, "previous-page", true],
  ["Left arrow on page 1", { key: "ArrowLeft" }, { ...OPEN, previousEnabled: false }, null, "-"],
  ["Right arrow on the last page", { key: "ArrowRight" }, { ...OPEN, nextEnabled: false }, null, "-"],
  ["Right arrow in a text field moves the caret", { key: "ArrowRight", target: "field" }, OPEN, null, "-"],
  ["Alt+Right is the browser's", { key: "ArrowRight", alt: true }, OPEN, null, "-"],
  ["Home", { key: "Home" }, OPEN, "first-page", true],
  ["End", { key: "End" }, OPEN, "last-page", true],
  ["Page Up", { key: "PageUp" }, OPEN, "page-up", true],
  ["Page Down", { key: "PageDown" }, OPEN, "page-down", true],
  ["Ctrl+Page Down is the browser's", { key: "PageDown", ctrl: true }, OPEN, null, "-"],
  ["Delete is Undo", { key: "Delete" }, OPEN, "undo", true],
  ["Backspace is Undo", { key: "Backspace" }, OPEN, "undo", true],
  ["Backspace with nothing to undo", { key: "Backspace" }, { ...OPEN, undoEnabled: false }, null, "-"],
  ["Backspace in a text field deletes a character", { key: "Backspace", target: "field" }, OPEN, null, "-"],
  ["Enter applies", { key: "Enter" }, OPEN, "apply", true],
  ["Enter without marks", { key: "Enter" }, { ...OPEN, applyEnabled: false }, null, "-"],
  ["Enter in the page-number box is the box's", { key: "Enter", target: "field" }, OPEN, null, "-"],
  ["a letter", { key: "q" }, OPEN, null, "-"],
];

describe("the key map", () => {
  it.each(cases)("%s", (_, press, state, action, preventDefault) => {
    const decision = keyDecision(press, state);
    if (preventDefault === "-") expect(decision).toBeNull();
    else expect(decision).toEqual({ action, preventDefault });
  });
});
