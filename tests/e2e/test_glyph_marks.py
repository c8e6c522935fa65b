"""Marks placed on the engine's glyphs: a line set in Helvetica that the file does not embed, so
the text layer's stand-in font puts the characters off their places along the line. Find's
"Mark all" and a double-clicked word must still cover exactly the glyphs the engine removes, and
the result's text must be the input's less the marked words."""
import os
import re

import pdfs
from test_review import ReviewCase
from test_flow import run_tool, words_of

LINE = "INVOICE 2026-114 FOR JOHANNA WESTERFELD: Marek Westerfeld, HOLLENBECK-Marek"


def write_invoice(path):
    """One page: the long capital line near the top, and a line below it that stays."""
    pdfs.write_pdf(path, [{"content": pdfs.text_content([(LINE, 40, 700, 13), ("Amount due 1,250", 40, 660, 13)])}])


# Lines in other fonts the file does not embed, letter-spaced, and turned: each set drifts in its
# own way in the text layer.
MIXED = [
    ("F2", "Times-Roman", "BT /F2 11 Tf 40 660 Td (Marek Lindqvist met Marek's clerk) Tj ET"),
    ("F3", "Courier", "BT /F3 10 Tf 2 Tc 40 620 Td (Marek at the desk) Tj ET"),
    ("F1", "Helvetica", "BT /F1 12 Tf 0.866 0.5 -0.5 0.866 300 400 Tm (Deputy Marek signed) Tj ET"),
]


def write_mixed(path):
    content = pdfs.text_content([(LINE, 40, 700, 9)]) + "\n" + "\n".join(line for _, _, line in MIXED)
    fonts = {name: base for name, base, _ in MIXED if name != "F1"}
    pdfs.write_pdf(path, [{"content": content, "fonts": fonts}])


def bounds(row):
    xs, ys = row[2:10:2], row[3:10:2]
    return min(xs), min(ys), max(xs), max(ys)


def covered_share(box, mark):
    """The share of a glyph's bounds under a mark (x, y, width, height)."""
    x0, y0, x1, y1 = box
    w = min(x1, mark["x"] + mark["width"]) - max(x0, mark["x"])
    h = min(y1, mark["y"] + mark["height"]) - max(y0, mark["y"])
    area = (x1 - x0) * (y1 - y0)
    return w * h / area if w > 0 and h > 0 and area > 0 else 0


class GlyphMarksTest(ReviewCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.invoice = os.path.join(cls.tmp, "invoice.pdf")
        write_invoice(cls.invoice)
        cls.mixed = os.path.join(cls.tmp, "mixed.pdf")
        write_mixed(cls.mixed)

    def glyphs(self, path):
        answer = self.invoke("get_page_glyphs", {"filePath": path, "firstPage": 1, "lastPage": 1})
        self.assertIn("ok", answer, answer)
        return answer["ok"]["pages"][0]

    def occurrences(self, page, word):
        """The glyphs of each occurrence of `word` in the engine's text of the page."""
        return [[row for row in page["glyphs"] if m.start() <= row[0] < m.end()]
                for m in re.finditer(re.escape(word), page["text"])]

    def assert_on_glyphs(self, marks, page, words):
        """Each mark lies on one occurrence of a marked word, and a glyph is half under the marks
        exactly when it belongs to one of them."""
        marked = [rows for word in words for rows in self.occurrences(page, word)]
        for mark in marks:
            x0, y0, x1, y1 = mark["x"], mark["y"], mark["x"] + mark["width"], mark["y"] + mark["height"]
            near = [rows for rows in marked
                    if all(abs(a - b) <= 0.5 for a, b in zip(
                        (x0, y0, x1, y1),
                        (min(bounds(r)[0] for r in rows), min(bounds(r)[1] for r in rows),
                         max(bounds(r)[2] for r in rows), max(bounds(r)[3] for r in rows))))]
            self.assertEqual(len(near), 1, (mark, page["text"]))
        taken = {id(row) for rows in marked for row in rows}
        for row in page["glyphs"]:
            shares = [covered_share(bounds(row), mark) for mark in marks]
            if id(row) in taken:
                self.assertGreater(sum(shares), 0.99, (page["text"][row[0]:row[1]], row))
            else:
                # A narrow blank between two marked words lies a little under the padded edge of
                # each of their marks; no one mark reaches into a glyph it does not take.
                self.assertLess(max(shares, default=0), 0.2, (page["text"][row[0]:row[1]], row))

    def test_find_and_double_click_marks_take_exactly_their_glyphs(self):
        self.open_document(self.invoice, "1 / 1")
        page = self.glyphs(self.invoice)
        self.assertIn("Marek Westerfeld", page["text"])

        self.app.click("#btn-find")
        self.app.wait_for("return !document.getElementById('find-bar').hidden", message="the find panel")
        self.search("Marek", "1 / 2")
        # The hits are underlined where the engine reads them, the text items' underlines hidden.
        self.app.wait_for("return document.querySelectorAll('#find-boxes.shown > div').length === 2",
                          message="the hits underlined on the engine's glyphs")
        self.app.click("#btn-find-mark-all")
        self.wait_marks(2, "both hits marked")
        marks = self.marks()
        self.assertEqual([m["textToBlank"] for m in marks], ["Marek", "Marek"])
        self.assert_on_glyphs(marks, page, ["Marek"])

        # A double click on the word where the text layer shows it marks the engine's glyphs of it.
        self.app.click("#btn-find-close")
        box = self.text_box(LINE, LINE.index("Westerfeld,"), len("Westerfeld"))
        self.double_click((box["left"] + box["right"]) / 2, (box["top"] + box["bottom"]) / 2, 3)
        marks = self.marks()
        self.assertEqual(marks[2]["textToBlank"], "Westerfeld")
        self.assert_on_glyphs(marks, page, ["Marek", "Westerfeld"])

        output = os.path.join(self.tmp, "invoice_redacted.pdf")
        self.apply_to(output)
        self.assertEqual(self.check_summary(), "Checked: no readable text under 3 marks")
        # Compared without white space: poppler and the engine read blanks in their own ways.
        def squeeze(text):
            return re.sub(r"\s", "", text)
        self.assertEqual(squeeze(words_of(self.invoice)), squeeze(LINE) + "Amountdue1,250")
        expected = squeeze(LINE.replace("Marek", "").replace("Westerfeld,", ",")) + "Amountdue1,250"
        self.assertEqual(squeeze(words_of(output)), expected)
        self.assertEqual(squeeze(self.glyphs(output)["text"]), expected)

    def test_mark_all_takes_exactly_the_word_in_every_font_and_direction(self):
        self.open_document(self.mixed, "1 / 1")
        self.app.click("#btn-find")
        self.app.wait_for("return !document.getElementById('find-bar').hidden", message="the find panel")
        # Helvetica twice, Times twice, the letter-spaced Courier and the turned line once each.
        self.search("Marek", "1 / 6")
        self.app.click("#btn-find-mark-all")
        # A box per line of each hit, and one per glyph of the turned line's hit.
        self.wait_marks(5 + 5, "every hit marked")
        output = os.path.join(self.tmp, "mixed_redacted.pdf")
        self.apply_to(output)
        self.assertTrue(self.check_summary().startswith("Checked: no readable text under"), self.check_summary())

        def squeeze(text):
            return re.sub(r"\s", "", text)

        def poppler(path):
            # In content order: the turned line reads as it is drawn, not as the page's columns.
            return squeeze(run_tool("pdftotext", "-raw", path, "-"))
        before = poppler(self.mixed)
        self.assertEqual(before.count("Marek"), 6, before)
        self.assertEqual(poppler(output), before.replace("Marek", ""))
        self.assertEqual(squeeze(self.glyphs(output)["text"]), squeeze(self.glyphs(self.mixed)["text"]).replace("Marek", ""))
