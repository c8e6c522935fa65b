"""The real-producer corpus through the real window: each secret found with the find panel and
marked with "Mark all", or a whole page marked with Ctrl+A, applied, checked by the page's own
check after apply, and read back with poppler as a recipient would (the leak checker)."""
import json
import os
import subprocess
import unittest

from test_flow import CTRL
from test_review import ReviewCase

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.normpath(os.path.join(HERE, "..", "..", "bench", "corpus"))
LEAKCHECK = os.path.normpath(os.path.join(HERE, "..", "..", "..", "shared", "tools", "leakcheck.py"))
TEXT_OPACITY = 127 / 255


def page_count(pdf):
    out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    return int(next(line.split()[-1] for line in out.splitlines() if line.startswith("Pages:")))


def as_calls(marks):
    """The page's marks as redact_areas calls, one per page, for the leak checker."""
    by_page = {}
    for mark in marks:
        by_page.setdefault(mark["page"], []).append(
            {key: mark[key] for key in ("x", "y", "width", "height")})
    return [{"pageIndex": page - 1, "rects": rects, "rectOpacity": TEXT_OPACITY} for page, rects in sorted(by_page.items())]


# Secrets find cannot find as typed: none. Find searches the engine's reading of the page, which
# reads the bitmap fonts' glyphs named after their codes as viewers do.
UNFINDABLE = {}


@unittest.skipUnless(os.path.exists(LEAKCHECK), "the leak checker is not beside the checkout")
class CorpusThroughWindowTest(ReviewCase):
    def leakcheck(self, original, redacted, marks):
        marks_file = redacted + ".marks.json"
        with open(marks_file, "w") as f:
            json.dump(as_calls(marks), f)
        result = subprocess.run(["python3", LEAKCHECK, original, redacted, marks_file],
                                capture_output=True, text=True, timeout=120)
        return result.returncode, result.stdout + result.stderr

    def open_corpus(self, name):
        pdf = os.path.join(CORPUS, "pdfs", name + ".pdf")
        self.open_document(pdf, f"1 / {page_count(pdf)}")
        return pdf

    def test_1_every_secret_found_marked_and_gone(self):
        with open(os.path.join(CORPUS, "secrets.json")) as f:
            secrets = {name: entry for name, entry in json.load(f).items() if not name.startswith("_")}
        for name, entry in secrets.items():
            with self.subTest(document=name):
                pdf = self.open_corpus(name)
                self.app.click("#btn-find")
                self.app.wait_for("return !document.getElementById('find-bar').hidden", message="the find panel")
                self.choose("#find-kind", "text")
                missing = set()
                for secret in entry["secrets"]:
                    self.type_in("#find-input", secret["text"])
                    self.app.click("#btn-find-next")
                    count = self.app.wait_for(
                        "const t = document.getElementById('find-count').textContent;"
                        "return (t.includes('/') || t === 'Not found') && t;", message="the search")
                    if count == "Not found":
                        missing.add(secret["text"])
                    else:
                        self.app.click("#btn-find-mark-all")
                self.assertEqual(missing, UNFINDABLE.get(name, set()))
                marks = self.marks()
                if not marks:
                    continue
                output = os.path.join(self.tmp, name + "_redacted.pdf")
                self.apply_to(output)
                self.assertEqual(self.check_summary(), f"Checked: no readable text under {len(marks)} marks")
                status, report = self.leakcheck(pdf, output, marks)
                self.assertEqual(status, 0, report)

    def test_2_select_all_takes_every_word_of_the_page(self):
        for pdf_name in sorted(os.listdir(os.path.join(CORPUS, "pdfs"))):
            name = pdf_name[:-len(".pdf")]
            with self.subTest(document=name):
                self.open_corpus(name)
                self.app.click("#btn-mode-select")
                self.pointer(("move", *self.client_of(300, 400)))
                self.chord(CTRL, "a")
                self.app.wait_for("return document.getElementById('marks-badge').textContent !== ''",
                                  message="select-all")
                count = len(self.marks())
                output = os.path.join(self.tmp, name + "_all.pdf")
                self.apply_to(output)
                self.assertEqual(self.check_summary(), f"Checked: no readable text under {count} marks")
                left = subprocess.run(["pdftotext", "-f", "1", "-l", "1", output, "-"],
                                      capture_output=True, text=True, check=True).stdout.split()
                self.assertEqual(left, [])


if __name__ == "__main__":
    unittest.main()
