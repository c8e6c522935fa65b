import { describe, expect, it } from "vitest";
import { MarksHistory } from "./history";
import { MarksList, type MarkData } from "./marks";

const area = (page: number, x: number): MarkData => ({ kind: "area", page, x, y: 0, width: 10, height: 10 });

function setup() {
  const list = new MarksList();
  const history = new MarksHistory(list);
  const add = (...marks: MarkData[]) => {
    list.add(...marks);
    history.changed();
  };
  const xs = () => list.all.map((mark) => mark.x);
  return { list, history, add, xs };
}

describe("undo and redo", () => {
  it("undo keeps its rule; redo gives back what undo took, newest first", () => {
    const { history, add, xs } = setup();
    add(area(1, 1), area(2, 2), area(1, 3));
    expect(history.undo(2)).toBe(true);
    expect(xs()).toEqual([1, 3]);
    expect(history.undo(2)).toBe(true); // nothing on page 2 any more: the newest of the list
    expect(xs()).toEqual([1]);
    expect(history.redo()).toBe(true);
    expect(xs()).toEqual([1, 3]);
    expect(history.redo()).toBe(true);
    expect(xs()).toEqual([1, 2, 3]);
    expect(history.redo()).toBe(false);
  });
  it("a new change drops what could be redone", () => {
    const { history, add, xs } = setup();
    add(area(1, 1), area(1, 2));
    history.undo(1);
    add(area(1, 9));
    expect(history.canRedo).toBe(false);
    expect(history.redo()).toBe(false);
    expect(xs()).toEqual([1, 9]);
  });
  it("clear all can be undone and redone", () => {
    const { history, add, xs, list } = setup();
    add(area(1, 1), area(2, 2));
    expect(history.clearAll()).toBe(true);
    expect(list.isEmpty).toBe(true);
    expect(history.canUndo).toBe(true);
    expect(history.undo(1)).toBe(true);
    expect(xs()).toEqual([1, 2]);
    expect(history.redo()).toBe(true);
    expect(list.isEmpty).toBe(true);
    // And undone again after the redo.
    expect(history.undo(1)).toBe(true);
    expect(xs()).toEqual([1, 2]);
  });
  it("marks made after a clear are undone before the cleared list comes back", () => {
    const { history, add, xs } = setup();
    add(area(1, 1));
    history.clearAll();
    add(area(1, 5));
    history.undo(1);
    expect(xs()).toEqual([]);
    history.undo(1);
    expect(xs()).toEqual([1]);
    expect(history.undo(1)).toBe(true);
    expect(history.undo(1)).toBe(false);
  });
  it("clearing an empty list or a reset leaves nothing to undo", () => {
    const { history, add } = setup();
    expect(history.clearAll()).toBe(false);
    expect(history.canUndo).toBe(false);
    add(area(1, 1));
    history.clearAll();
    history.reset();
    expect(history.canUndo).toBe(false);
    expect(history.undo(1)).toBe(false);
  });

  it("a mark deleted from the middle comes back as itself, in its place", () => {
    const { list, history, add, xs } = setup();
    add(area(1, 1), area(1, 2), area(1, 2), area(1, 3));
    const ids = list.all.map((mark) => mark.id);
    // Two equal marks: the second one is deleted; the first must stay.
    list.remove(ids[2]);
    history.changed();
    expect(list.all.map((mark) => mark.id)).toEqual([ids[0], ids[1], ids[3]]);
    // Undo takes the newest of the page; redo gives back the list as it was, ids included.
    expect(history.undo(1)).toBe(true);
    expect(xs()).toEqual([1, 2]);
    expect(history.redo()).toBe(true);
    expect(list.all.map((mark) => mark.id)).toEqual([ids[0], ids[1], ids[3]]);
    // Clear all and its undo keep the ids too, and new marks never take an old one.
    history.clearAll();
    history.undo(1);
    expect(list.all.map((mark) => mark.id)).toEqual([ids[0], ids[1], ids[3]]);
    const [fresh] = list.add(area(1, 9));
    expect(ids).not.toContain(fresh.id);
  });
});
