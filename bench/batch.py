#!/usr/bin/env python3
"""The batch mode's throughput: files per second per core, against a QPDF floor, and its memory.

    bench/batch.py EXE DATA_DIR [FILES] [SAMPLE]

Generates FILES (default 1000) few-page letters under DATA_DIR/in (cached; in subfolders of 100)
with names, IBANs, e-mail addresses and card numbers in them, then times:
  - the folder run: one process over every file (one core);
  - the one-file form (`--one`), one process per file, over SAMPLE files (default 200): the unit
    a job runner spreads over cores and machines;
  - the floor: `qpdf IN OUT` (load and write, nothing read or changed) per file over the sample.
and prints files/second/core of each, the ratio of each to the floor, and the peak RSS of the
folder run over a tenth of the files and over all of them (flat: it does not grow with the count).
"""
import os
import random
import resource
import shutil
import subprocess
import sys
import time

NAMES = ["Johanna Westerfeld", "Marek Lindqvist", "Aiko Tanabe", "Priya Raman", "Tomasz Nowak"]
FILLER = ("The undersigned confirms receipt of the documents listed below and agrees to the terms "
          "set out in the schedule attached to this letter")


def luhn_digit(digits):
    total = 0
    for i, d in enumerate(reversed(digits)):
        n = int(d)
        if i % 2 == 0:
            n *= 2
            n -= 9 if n > 9 else 0
        total += n
    return str((10 - total % 10) % 10)


def card(rng):
    body = "4" + "".join(rng.choice("0123456789") for _ in range(14))
    number = body + luhn_digit(body)
    return " ".join(number[i:i + 4] for i in range(0, 16, 4))


def iban(rng):
    bban = "".join(rng.choice("0123456789") for _ in range(18))
    check = 98 - int(bban + "131400") % 97  # DE: D=13, E=14
    text = f"DE{check:02d}{bban}"
    return " ".join(text[i:i + 4] for i in range(0, len(text), 4))


def pdf_bytes(pages):
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None,
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]
    kids = []
    for lines in pages:
        content = "".join(f"BT /F1 10 Tf 56 {760 - 16 * i} Td ({line}) Tj ET\n" for i, line in enumerate(lines))
        objects.append(f"<< /Length {len(content)} >>\nstream\n{content}endstream")
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       f"/Resources << /Font << /F1 3 0 R >> >> /Contents {len(objects)} 0 R >>")
        kids.append(f"{len(objects)} 0 R")
    objects[1] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {len(kids)} >>"
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n{body}\nendobj\n".encode("latin-1")
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for offset in offsets:
        out += f"{offset:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    return bytes(out)


def generate(folder, count):
    stamp = os.path.join(folder, f".generated-{count}")
    if os.path.exists(stamp):
        return
    shutil.rmtree(folder, ignore_errors=True)
    rng = random.Random(7)
    for n in range(count):
        pages = []
        for p in range(rng.randint(2, 4)):
            lines = []
            for i in range(40):
                if i % 8 == 0:
                    lines.append(f"Dear {rng.choice(NAMES)}, ref {n}-{p}-{i}")
                elif i % 8 == 3:
                    lines.append(f"IBAN {iban(rng)} card {card(rng)}")
                elif i % 8 == 5:
                    lines.append(f"Write to clerk{n}.{i}@example.org or call the office")
                else:
                    lines.append(FILLER[: rng.randint(40, len(FILLER))])
            pages.append(lines)
        path = os.path.join(folder, f"box{n // 100:02d}", f"letter{n:05d}.pdf")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(pdf_bytes(pages))
    open(stamp, "w").close()


def timed(argv):
    """Wall seconds, CPU seconds and peak RSS (KiB) of one process."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def main():
    exe, data = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    sample = min(count, int(sys.argv[4]) if len(sys.argv) > 4 else 200)
    src = os.path.join(data, "in")
    generate(src, count)
    files = sorted(os.path.join(root, name) for root, _, names in os.walk(src) for name in names
                   if name.endswith(".pdf"))
    terms = os.path.join(data, "terms.txt")
    with open(terms, "w") as f:
        f.write("\n".join(NAMES) + "\n")
    options = ["batch", "--terms", terms, "--patterns", "email,iban,card"]

    def fresh(name):
        path = os.path.join(data, name)
        shutil.rmtree(path, ignore_errors=True)
        return path

    # The folder run over a tenth of the files, then over all of them: the peak should not move.
    tenth = os.path.join(data, "tenth")
    if not os.path.isdir(tenth):
        os.makedirs(tenth)
        for path in files[: max(1, count // 10)]:
            target = os.path.join(tenth, os.path.relpath(path, src))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            os.link(path, target)
    _, _, small_rss, _ = timed([exe, *options, "--report", fresh("tenth.jsonl"), tenth, fresh("out-tenth")])
    wall, cpu, rss, code = timed([exe, *options, "--report", fresh("report.jsonl"), src, fresh("out")])
    if code != 0:
        sys.exit(f"the folder run failed ({code}); see {data}/report.jsonl")

    one_out = fresh("out-one")
    one_wall = 0.0
    one_cpu = 0.0
    one_rss = 0
    for path in files[:sample]:
        w, c, r, code = timed([exe, *options, "--report", os.path.join(data, "one.jsonl"), "--one", path, src, one_out])
        if code != 0:
            sys.exit(f"--one failed on {path}")
        one_wall += w
        one_cpu += c
        one_rss = max(one_rss, r)

    floor_out = fresh("out-floor")
    floor_wall = 0.0
    floor_cpu = 0.0
    for path in files[:sample]:
        target = os.path.join(floor_out, os.path.relpath(path, src))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        w, c, _, code = timed(["qpdf", path, target])
        if code not in (0, 3):  # 3: warnings
            sys.exit(f"qpdf failed on {path}")
        floor_wall += w
        floor_cpu += c

    floor_rate = sample / floor_wall
    folder_rate = count / wall
    one_rate = sample / one_wall
    size = sum(os.path.getsize(p) for p in files) / len(files) / 1024
    print(f"batch: {count} files ({size:.0f} KiB, 2-4 pages each); sample of {sample} for --one and the floor")
    print(f"  folder run (1 process)     {folder_rate:8.1f} files/s/core  ({cpu / count * 1000:.1f} ms CPU per file)"
          f"  {folder_rate / floor_rate:5.2f} x the floor's rate")
    print(f"  --one (1 process per file) {one_rate:8.1f} files/s/core  ({one_cpu / sample * 1000:.1f} ms CPU per file)"
          f"  {one_rate / floor_rate:5.2f} x the floor's rate")
    print(f"  floor: qpdf IN OUT per file {floor_rate:7.1f} files/s/core  ({floor_cpu / sample * 1000:.1f} ms CPU per file)")
    print("  (every output of the batch is flushed to the disk before it is put in place; the floor's are not)")
    print(f"  peak RSS: folder run over {max(1, count // 10)} files {small_rss / 1024:.1f} MiB, over {count} files "
          f"{rss / 1024:.1f} MiB; --one at most {one_rss / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
