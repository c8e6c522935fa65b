#!/usr/bin/env python3
"""The page's apply, timed: marks on 1, 14 and 100 pages of the 300-page text document, once
through the old chain (one redact_areas call per page and kind of mark, then strip_pdf_metadata)
and once through one redact_document call (rewritten content compressed, and with the setting
CompressOutput "0"). Times are medians, as multiples of a plain QPDF copy of the document (load
and write, nothing decoded, flushed to the disk as every save of the commands is); sizes as
multiples of the input's size.

    apply.py EXE FLOOR TEXT300.pdf [RUNS]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TEXT_OPACITY = 127 / 255


def page_steps(page):
    """Each marked page as the page marks it: a drawn area over the photo, then text marks."""
    return [
        {"pageIndex": page, "rects": [{"x": 300, "y": 540, "width": 200, "height": 120}], "rectOpacity": 1},
        {"pageIndex": page, "rectOpacity": TEXT_OPACITY, "rects": [
            {"x": 72, "y": 738, "width": 60, "height": 12, "textToBlank": f"Page {page + 1}"},
            {"x": 72, "y": 680, "width": 200, "height": 12, "textToBlank": ""}]},
    ]


def invoke(exe, env, name, args):
    result = subprocess.run([exe, "invoke", name, json.dumps(args)], env=env, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{name} failed: {result.stderr.strip()}")


def timed(action, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    exe, floor, source = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    work = tempfile.mkdtemp(prefix="orvane-apply-bench-")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
    try:
        out = os.path.join(work, "out.pdf")
        in_size = os.path.getsize(source)

        def copy():
            subprocess.run([floor, source, out, "--fsync", "--copy"], check=True)

        floor_seconds = timed(copy, runs)
        copy_size = os.path.getsize(out)
        print(f"apply on a 300-page document ({in_size / 1e6:.1f} MB), {runs} runs; "
              f"plain QPDF copy {floor_seconds * 1000:.0f} ms = 1.00x, {copy_size / in_size:.2f}x the input's size")
        print(f"{'marked pages':>12} | {'chain':>7} | {'document':>8} | {'uncompr.':>8} | "
              f"{'chain size':>10} | {'doc size':>8} | {'uncompr. size':>13}")
        for count in (1, 14, 100):
            pages = sorted({round(i * 300 / count) for i in range(count)})
            steps = [step for page in pages for step in page_steps(page)]

            def chain():
                current = source
                temporaries = []
                for index, step in enumerate(steps):
                    target = out if index == len(steps) - 1 else f"{out}.tmp{index}"
                    invoke(exe, env, "redact_areas", dict(step, filePath=current, outputPath=target))
                    if target != out:
                        temporaries.append(target)
                    current = target
                for path in temporaries:
                    os.remove(path)
                invoke(exe, env, "strip_pdf_metadata", {"filePath": out})

            def document():
                invoke(exe, env, "redact_document",
                       {"filePath": source, "outputPath": out, "pages": steps, "stripMetadata": True})

            chain_seconds = timed(chain, runs)
            chain_size = os.path.getsize(out)
            invoke(exe, env, "set_setting", {"name": "CompressOutput", "value": "1"})
            document_seconds = timed(document, runs)
            document_size = os.path.getsize(out)
            invoke(exe, env, "set_setting", {"name": "CompressOutput", "value": "0"})
            plain_seconds = timed(document, runs)
            plain_size = os.path.getsize(out)
            print(f"{count:>12} | {chain_seconds / floor_seconds:>6.2f}x | {document_seconds / floor_seconds:>7.2f}x | "
                  f"{plain_seconds / floor_seconds:>7.2f}x | {chain_size / in_size:>9.2f}x | "
                  f"{document_size / in_size:>7.3f}x | {plain_size / in_size:>12.3f}x")
        print("goals: document within 1.30x the copy and ahead of the chain at every size; "
              "document size within 1.05x the input")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
