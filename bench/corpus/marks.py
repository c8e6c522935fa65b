#!/usr/bin/env python3
"""Builds the marks files for the corpus from poppler's word boxes.

  marks.py [NAME ...]      (default: every document in secrets.json)

For each document pdfs/NAME.pdf and its entry in secrets.json writes marks/NAME.json: a list of
redact_areas calls as the window sends them, {"pageIndex", "rects", "rectOpacity"}, in the page's
default user space (points, y up). A secret marked as "area" becomes one drawn rectangle around
its words (padded 1 pt, opacity 1); one marked as "text" becomes a text mark, a rectangle per word
box carrying "textToBlank" (opacity 127/255); every place the phrase occurs is marked, or only
the one that "occurrence" counts (0-based, in poppler's reading order). With "selectAllPage", also writes
marks/NAME.selectall.json: every line box of that page with "textToBlank": "".
Needs poppler-utils and Python 3.
"""
import json, os, re, subprocess, sys, unicodedata
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
XHTML = "{http://www.w3.org/1999/xhtml}"
CONTROL = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\u200b-\u200d\ufeff\ufffe\uffff]")
TEXT_OPACITY = round(127 / 255, 3)
PAD = 1.0


def page_boxes(pdf):
    out = subprocess.run(["pdfinfo", "-f", "1", "-l", "1000000", "-box", pdf],
                         capture_output=True, text=True, check=True).stdout
    pages = {}
    for n, key, val in re.findall(r"^Page\s+(\d+)\s+(rot|MediaBox):\s+(.*)$", out, re.M):
        p = pages.setdefault(int(n) - 1, {})
        p[key] = int(val) % 360 if key == "rot" else [float(v) for v in val.split()]
    return [pages[i] for i in range(len(pages))]


def to_user(d, page):
    """A pdftotext -bbox box (top-left origin, MediaBox-relative, after /Rotate) to user space;
    the same mapping as the leak checker's."""
    mx0, my0, mx1, my1 = page["MediaBox"]
    rot = page["rot"]

    def pt(x, y):
        if rot == 90:
            return mx0 + y, my0 + x
        if rot == 180:
            return mx1 - x, my0 + y
        if rot == 270:
            return mx1 - y, my1 - x
        return mx0 + x, my1 - y
    (ax, ay), (bx, by) = pt(d[0], d[1]), pt(d[2], d[3])
    return [min(ax, bx), min(ay, by), max(ax, bx), max(ay, by)]


def lines(pdf):
    """Per page, a list of lines; a line is a list of (text, user-space box)."""
    boxes = page_boxes(pdf)
    raw = subprocess.run(["pdftotext", "-bbox-layout", pdf, "-"], capture_output=True,
                         check=True).stdout
    xml = CONTROL.sub("", raw.decode("utf-8", "replace"))
    root = ET.fromstring(xml[xml.index("<html"):])
    pages = []
    for pno, page in enumerate(root.iter(XHTML + "page")):
        out = []
        for line in page.iter(XHTML + "line"):
            ws = []
            for w in line.iter(XHTML + "word"):
                t = (w.text or "").strip()
                if t:
                    d = [float(w.get(k)) for k in ("xMin", "yMin", "xMax", "yMax")]
                    ws.append((t, to_user(d, boxes[pno])))
            if ws:
                out.append(ws)
        pages.append(out)
    return pages


def key(s):
    return "".join(unicodedata.normalize("NFKC", s).split()).casefold()


def find(pages, phrase):
    """Runs of words in reading order whose text, spaces aside, is the phrase: [(page, [words])].
    A run may go on into the next of poppler's lines when that is on the same visual line."""
    target = key(phrase)
    found = []
    for pno, page in enumerate(pages):
        ws = [(n, w) for n, line in enumerate(page) for w in line]
        for i in range(len(ws)):
            acc = ""
            for j in range(i, len(ws)):
                if ws[j][0] != ws[i][0] and not same_row(ws[i][1][1], ws[j][1][1]):
                    break
                acc += key(ws[j][1][0])
                if acc == target:
                    found.append((pno, [w for _, w in ws[i:j + 1]]))
                if not target.startswith(acc):
                    break
    return found


def same_row(a, b):
    return min(a[3], b[3]) - max(a[1], b[1]) > 0.5 * min(a[3] - a[1], b[3] - b[1])


def rect(box, pad=0.0, **extra):
    # Rounded outwards so the rectangle still covers the whole box.
    x0, y0 = box[0] - pad, box[1] - pad
    x1, y1 = box[2] + pad, box[3] + pad
    fl = lambda v: int(v * 100) / 100 if v >= 0 else -int(-v * 100 + 0.999999) / 100
    ce = lambda v: -fl(-v)
    x0, y0, x1, y1 = fl(x0), fl(y0), ce(x1), ce(y1)
    r = {"x": x0, "y": y0, "width": round(x1 - x0, 2), "height": round(y1 - y0, 2)}
    r.update(extra)
    return r


def union(boxes):
    return [min(b[0] for b in boxes), min(b[1] for b in boxes),
            max(b[2] for b in boxes), max(b[3] for b in boxes)]


def build(name, entry):
    pdf = os.path.join(HERE, "pdfs", name + ".pdf")
    pages = lines(pdf)
    groups = []
    for s in entry["secrets"]:
        hits = find(pages, s["text"])
        if not hits:
            sys.exit(f"marks: {name}: '{s['text']}' not found in poppler's words")
        if "occurrence" in s:
            hits = [hits[s["occurrence"]]]
        for pno, ws in hits:
            if s["kind"] == "area":
                groups.append({"pageIndex": pno, "rects": [rect(union([b for _, b in ws]), PAD)],
                               "rectOpacity": 1})
            else:
                groups.append({"pageIndex": pno,
                               "rects": [rect(b, textToBlank=t) for t, b in ws],
                               "rectOpacity": TEXT_OPACITY})
    write(os.path.join(HERE, "marks", name + ".json"), groups)
    if "selectAllPage" in entry:
        pno = entry["selectAllPage"]
        rects = [rect(union([b for _, b in ws]), textToBlank="") for ws in pages[pno]]
        write(os.path.join(HERE, "marks", name + ".selectall.json"),
              [{"pageIndex": pno, "rects": rects, "rectOpacity": TEXT_OPACITY}])


def write(path, groups):
    with open(path, "w") as f:
        f.write("[\n" + ",\n".join(json.dumps(g, ensure_ascii=False) for g in groups) + "\n]\n")
    print(f"marks: {os.path.relpath(path, HERE)}: {len(groups)} calls, "
          f"{sum(len(g['rects']) for g in groups)} rects")


def main():
    secrets = json.load(open(os.path.join(HERE, "secrets.json")))
    names = sys.argv[1:] or [n for n in secrets if not n.startswith("_")]
    for n in names:
        build(n, secrets[n])


if __name__ == "__main__":
    main()
