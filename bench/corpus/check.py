#!/usr/bin/env python3
"""Redacts every corpus document along its marks and checks the result as a recipient would.

  check.py BINARY LEAKCHECK [MARKS.json ...]

Per marks file marks/NAME[.VARIANT].json (applied to pdfs/NAME.pdf): one redact_areas call per
group, each call's output the next one's input; then the leak checker (words under a mark still
extractable = leaked, words clear of every mark gone = lost), and a search of the decompressed
bytes (qpdf --qdf) for the marked secrets as plain text, UTF-16BE and hex (how ActualText, hex
strings and Identity-H text with Unicode CIDs carry them). On a scan (`"scan": true` in
secrets.json) the rendered pages are compared too: the printed ink of every word a text mark takes
must be gone, its shape with it, and every other word's ink kept. Exit 0 only when nothing leaked,
nothing was lost, no secret's bytes or ink are left and every call succeeded.
"""
import importlib.util, json, os, shutil, subprocess, sys, tempfile

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))


def load_leakcheck(path):
    found = importlib.util.spec_from_file_location("leakcheck", path)
    mod = importlib.util.module_from_spec(found)
    found.loader.exec_module(mod)
    return mod


def needles(lc, pdf, marks, secrets):
    """Secret words of 4 or more characters that this marks file covers wherever they occur."""
    rects = {}
    for g in marks:
        rects.setdefault(g["pageIndex"], []).extend(
            [r["x"], r["y"], r["x"] + r["width"], r["y"] + r["height"]] for r in g["rects"])
    covered, clear = set(), set()
    for pno, ws in enumerate(lc.words(pdf)):
        for text, box in ws:
            c = max((lc.overlap(box, r) for r in rects.get(pno, [])), default=0.0) / lc.area(box)
            (covered if c >= 0.5 else clear).add(text.strip(",.;:()").casefold())
    out = []
    for s in secrets:
        for w in s["text"].split():
            w = w.strip(",.;:()")
            if len(w) >= 4 and w.casefold() in covered and w.casefold() not in clear:
                out.append(w)
    return sorted(set(out))


def forms(word):
    u16 = word.encode("utf-16-be")
    a = word.encode("latin-1", "ignore")
    return {"text": [a], "utf16": [u16],
            "hex": [a.hex().encode(), a.hex().upper().encode()],
            "utf16hex": [u16.hex().encode(), u16.hex().upper().encode()]}


def raw_hits(pdf, words, tmp):
    qdf = os.path.join(tmp, "raw.pdf")
    r = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", pdf, qdf],
                       capture_output=True)
    if r.returncode not in (0, 3) or not os.path.exists(qdf):
        return None
    data = open(qdf, "rb").read()
    hits = []
    for w in words:
        for kind, pats in forms(w).items():
            n = sum(data.count(p) for p in set(pats) if p)
            if n:
                hits.append(f"{w}({kind}x{n})")
    return hits


DPI = 100
DARK = 128


def render(pdf, page, tmp, name):
    """Page `page` (1-based) as a grey image: (width, height, bytes, points per pixel, page height)."""
    prefix = os.path.join(tmp, name)
    subprocess.run(["pdftoppm", "-gray", "-r", str(DPI), "-f", str(page), "-l", str(page), "-singlefile",
                    pdf, prefix], check=True, capture_output=True)
    data = open(prefix + ".pgm", "rb").read()
    fields = data.split(maxsplit=4)  # P5 width height maxval pixels
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[len(data) - width * height:]


def components(width, height, pixels, seeds):
    """The 8-connected dark regions holding any of `seeds` (pixel indices), each as a set."""
    seen, found = set(), []
    for seed in seeds:
        if seed in seen or pixels[seed] >= DARK:
            continue
        region, stack = set(), [seed]
        seen.add(seed)
        while stack:
            i = stack.pop()
            region.add(i)
            x, y = i % width, i // width
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    nx, ny = x + dx, y + dy
                    j = ny * width + nx
                    if 0 <= nx < width and 0 <= ny < height and j not in seen and pixels[j] < DARK:
                        seen.add(j)
                        stack.append(j)
        found.append(region)
    return found


def ink_findings(original, output, marks, tmp):
    """Words a text mark took whose ink keeps its shape, and unmarked words whose ink changed."""
    findings = []
    for page in sorted({g["pageIndex"] for g in marks}):
        width, height, before = render(original, page + 1, tmp, "before")
        _, _, after = render(output, page + 1, tmp, "after")
        scale = DPI / 72.0
        # MediaBox at 0,0 and no /Rotate: a corpus scan is a plain page.
        def pixel_box(r):
            return (int(r["x"] * scale), int(height - (r["y"] + r["height"]) * scale),
                    int((r["x"] + r["width"]) * scale) + 1, int(height - r["y"] * scale) + 1)
        text_boxes, all_boxes = [], []
        for g in marks:
            if g["pageIndex"] != page:
                continue
            for r in g["rects"]:
                all_boxes.append(pixel_box(r))
                if r.get("textToBlank"):
                    text_boxes.append((r["textToBlank"], pixel_box(r)))
        def seeds(box):
            x0, y0, x1, y1 = box
            return [y * width + x for y in range(max(y0, 0), min(y1, height)) for x in range(max(x0, 0), min(x1, width))]
        def reach(box):
            # An OCR word box is narrower than the printed word: ink starting within 0.4 of the
            # line's height beside it is the word's (its neighbours start a word gap away).
            x0, y0, x1, y1 = box
            side = int(0.4 * (y1 - y0))
            return (x0 - side, y0, x1 + side, y1)
        text_boxes = [(text, reach(box)) for text, box in text_boxes]
        for text, box in text_boxes:
            for region in components(width, height, before, seeds(box)):
                xs = [i % width for i in region]
                ys = [i // width for i in region]
                # Inside the ink's bounds (less the edge pixels, which the scaling blends) the
                # output must be one flat tone: painted over, not the letters' shape.
                inner = [after[y * width + x] for y in range(min(ys) + 1, max(ys)) for x in range(min(xs) + 1, max(xs))]
                if inner and max(inner) - min(inner) > 40:
                    findings.append(f"p{page + 1}:ink of {text!r} at {min(xs)},{min(ys)}")
                    break
        # Ink that no mark touches (the letters of the words beside the marks) stays as it was.
        boxes = all_boxes + [box for _, box in text_boxes]
        marked = set().union(*(region for box in boxes for region in components(width, height, before, seeds(box))))
        # The boxes' outlines and the scaling's blending reach a pixel or two past each mark.
        edge = set()
        for b in all_boxes:
            edge.update(seeds((b[0] - 2, b[1] - 2, b[2] + 2, b[3] + 2)))
        changed = [i for i in range(width * height)
                   if before[i] < DARK and abs(before[i] - after[i]) > 40 and i not in marked and i not in edge]
        if changed:
            i = changed[0]
            findings.append(f"p{page + 1}:{len(changed)} unmarked ink pixels changed, first at {i % width},{i // width}")
    return findings


def check(binary, lc_path, lc, marks_path, secrets, scan=False):
    base = os.path.basename(marks_path)[:-len(".json")]
    doc = base.split(".")[0]
    pdf = os.path.join(HERE, "pdfs", doc + ".pdf")
    marks = json.load(open(marks_path))
    res = {"name": base, "leaked": [], "lost": [], "raw": [], "ink": [], "error": None}
    tmp = tempfile.mkdtemp(prefix="orvane-corpus-")
    try:
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(tmp, "config"))
        cur = os.path.join(tmp, "step0.pdf")
        shutil.copyfile(pdf, cur)
        for i, g in enumerate(marks, 1):
            out = os.path.join(tmp, f"step{i}.pdf")
            args = dict(g, filePath=cur, outputPath=out)
            try:
                r = subprocess.run([binary, "invoke", "redact_areas", json.dumps(args)],
                                   capture_output=True, text=True, timeout=120, env=env)
            except subprocess.TimeoutExpired:
                res["error"] = f"call {i} timed out"
                return res
            if r.returncode != 0 or not os.path.exists(out):
                msg = (r.stderr.strip().splitlines() or ["no message"])[-1][:200]
                res["error"] = f"call {i} exit {r.returncode}: {msg}"
                return res
            cur = out
        r = subprocess.run([sys.executable, lc_path, pdf, cur, marks_path, "--json"],
                           capture_output=True, text=True)
        if r.returncode not in (0, 1):
            res["error"] = "leakcheck: " + (r.stderr.strip() or r.stdout.strip())[:200]
            return res
        for p in json.loads(r.stdout):
            res["leaked"] += [f"p{p['pageIndex'] + 1}:{w}" for w in p["leaked"]]
            res["lost"] += [f"p{p['pageIndex'] + 1}:{w}" for w in p["lost"]]
        words = needles(lc, pdf, marks, secrets)
        hits = raw_hits(cur, words, tmp)
        if hits is None:
            res["error"] = "qpdf cannot read the output"
            return res
        res["raw"] = hits
        if scan:
            res["ink"] = ink_findings(pdf, cur, marks, tmp)
        res["needles"] = len(words)
        res["raw_original"] = len(raw_hits(pdf, words, tmp) or [])
        return res
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def show(items, n=6):
    return "" if not items else " [" + ", ".join(items[:n]) + (", ..." if len(items) > n else "") + "]"


def main():
    binary, lc_path = os.path.abspath(sys.argv[1]), sys.argv[2]
    lc = load_leakcheck(lc_path)
    secrets = json.load(open(os.path.join(HERE, "secrets.json")))
    files = sys.argv[3:] or sorted(
        os.path.join(HERE, "marks", f) for f in os.listdir(os.path.join(HERE, "marks"))
        if f.endswith(".json"))
    tot = {"leaked": 0, "lost": 0, "raw": 0, "ink": 0, "errors": 0}
    for m in files:
        doc = os.path.basename(m).split(".")[0]
        r = check(binary, lc_path, lc, m, secrets.get(doc, {}).get("secrets", []), secrets.get(doc, {}).get("scan", False))
        if r["error"]:
            tot["errors"] += 1
            print(f"{r['name']:28} ERROR {r['error']}")
            continue
        for k in ("leaked", "lost", "raw", "ink"):
            tot[k] += len(r[k])
        print(f"{r['name']:28} leaked {len(r['leaked']):2}{show(r['leaked'])}; "
              f"lost {len(r['lost']):2}{show(r['lost'])}; "
              f"raw-byte hits {len(r['raw'])}/{r['needles']} secret words"
              f" (original {r['raw_original']}){show(r['raw'])}"
              + (f"; ink {len(r['ink'])}{show(r['ink'])}" if r["ink"] else ""))
        sys.stdout.flush()
    ok = not any(tot.values())
    print(f"TOTAL {len(files)} marks files: leaked {tot['leaked']}, lost {tot['lost']}, "
          f"raw-byte hits {tot['raw']}, ink left or changed {tot['ink']}, errors {tot['errors']}"
          f" -> {'PASS' if ok else 'FAIL'}")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
