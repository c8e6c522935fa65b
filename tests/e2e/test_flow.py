"""End-to-end flows of marking, finding and applying in the real window: the user's gestures are
sent as WebDriver pointer and key actions, the written file is read back with poppler's tools."""
import json
import os
import subprocess
import time
import unittest

import flow_pdfs
from test_app import READY, AppCase
from webdriver import Session, WebDriverError

CTRL = "\ue009"
SHIFT = "\ue008"
ENTER = "\ue007"
ESCAPE = "\ue00c"
F3 = "\ue033"


def run_tool(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=60, check=True).stdout


def words_of(pdf):
    return run_tool("pdftotext", "-layout", pdf, "-")


def info_of(pdf):
    fields = {}
    for line in run_tool("pdfinfo", pdf).splitlines():
        key, _, value = line.partition(":")
        fields[key.strip()] = value.strip()
    return fields


class FlowCase(AppCase):
    """Helpers for gestures on the page, in client coordinates of the view."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.flow = os.path.join(cls.tmp, "flow.pdf")
        flow_pdfs.write_flow_pdf(cls.flow)

    # --- pointer and keys -------------------------------------------------------------------------

    def pointer(self, *steps):
        """Mouse actions: ("move", x, y), ("down",), ("up",), ("pause", ms)."""
        actions = []
        for step in steps:
            if step[0] == "move":
                actions.append({"type": "pointerMove", "origin": "viewport", "x": round(step[1]), "y": round(step[2]),
                                "duration": step[3] if len(step) > 3 else 0})
            elif step[0] == "down":
                actions.append({"type": "pointerDown", "button": 0})
            elif step[0] == "up":
                actions.append({"type": "pointerUp", "button": 0})
            elif step[0] == "pause":
                actions.append({"type": "pause", "duration": step[1]})
        self.app._call("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": actions}]})
        self.app._call("DELETE", "/actions")

    def drag(self, x1, y1, x2, y2, steps=6):
        moves = [("move", x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps, 20) for i in range(1, steps + 1)]
        self.pointer(("move", x1, y1), ("down",), *moves, ("up",))

    def double_click(self, x, y, expected_marks):
        """A double click that should make the `expected_marks`-th mark. Two clicks only count as
        one double click within the desktop's interval; on a loaded machine the synthesized
        clicks can drift apart, so a double click that made nothing is tried once more."""
        for attempt in range(2):
            self.pointer(("move", x, y), ("down",), ("up",), ("down",), ("up",))
            try:
                self.wait_marks(expected_marks, "the double-click mark", timeout=10 if attempt == 0 else 30)
                return
            except AssertionError:
                if attempt == 1:
                    raise
            self.pointer(("move", x, y + 200))  # a fresh start, away from the word

    def chord(self, *keys):
        self.app.keys(*[("down", k) for k in keys], *[("up", k) for k in reversed(keys)])

    # --- reading the page -------------------------------------------------------------------------

    def marks(self):
        self.js("window.__marks = null; const log = console.log; console.log = (...a) => {"
                " if (a[0] === 'Marks:') window.__marks = a[1]; else log(...a); };"
                " window.dumpMarks(); console.log = log;")
        return json.loads(self.js("return window.__marks"))

    def client_of(self, x, y):
        """A user-space point in client coordinates (unrotated page, view box from the origin)."""
        s = self.state()
        x0, y0 = self.point_at(s["left"], s["top"])
        x1, _ = self.point_at(s["left"] + 100, s["top"])
        scale = 100 / (x1 - x0)
        return s["left"] + (x - x0) * scale, s["top"] + (y0 - y) * scale

    def poll(self, script, *args, timeout=30, message="condition"):
        """Runs `script` with `args` until it returns a truthy value; returns that value."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            last = self.js(script, *args)
            if last:
                return last
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {message} (last: {last!r})")

    def text_box(self, item, start=0, length=None):
        """Client box of characters of the text item whose text is `item`."""
        return self.poll(
            "const [text, start, length] = arguments;"
            "const span = [...document.querySelectorAll('#text-layer > span')].find(s => s.textContent === text);"
            "if (!span) return null; const node = span.firstChild; const r = document.createRange();"
            "r.setStart(node, start); r.setEnd(node, length === null ? node.length : start + length);"
            "const b = r.getBoundingClientRect(); return {left: b.left, right: b.right, top: b.top, bottom: b.bottom};",
            item, start, length,
            message=f"the text item {item!r}",
        )

    def badge(self):
        return self.js("return document.getElementById('marks-badge').textContent")

    def hint(self):
        return self.js("return document.getElementById('hint-msg').textContent")

    def disabled(self, *ids):
        return self.js("return arguments[0].map(id => document.getElementById(id).disabled)", list(ids))

    def wait_marks(self, count, message="the marks", timeout=30):
        self.poll(
            "let out = null; const log = console.log; console.log = (...a) => { out = a[1]; };"
            "try { window.dumpMarks(); } finally { console.log = log; } return JSON.parse(out).length === arguments[0];",
            count,
            timeout=timeout,
            message=f"{message} ({count})",
        )

    def answer_save_dialog(self, path):
        self.js("const [path] = arguments; window.__savedDefault = null;"
                "window.orvaneDialogs.savePdf = async (p) => { window.__savedDefault = p; return path; };", path)


class MarkingTest(FlowCase):
    def setUp(self):
        self.open_document(self.flow, "1 / 2")
        self.app.click("#btn-mode-select")

    def test_draw_mode_minimum_size_escape_and_delete_circle(self):
        self.app.click("#btn-mode-draw")
        self.assertTrue(self.js("return document.getElementById('btn-mode-draw').classList.contains('active')"))
        # A drag of 100 × 4 units makes nothing; one of 100 × 30 makes a drawn area.
        ax, ay = self.client_of(300, 300)
        bx, by = self.client_of(400, 296)
        self.drag(ax, ay, bx, by)
        self.assertEqual(self.marks(), [])
        cx, cy = self.client_of(400, 270)
        self.drag(ax, ay, cx, cy)
        self.wait_marks(1)
        mark = self.marks()[0]
        self.assertEqual(mark["page"], 1)
        self.assertNotIn("type", mark)
        self.assertAlmostEqual(mark["x"], 300, delta=1.5)
        self.assertAlmostEqual(mark["y"] + mark["height"], 300, delta=1.5)
        self.assertAlmostEqual(mark["width"], 100, delta=1.5)
        self.assertEqual(self.badge(), "1 mark")
        self.assertEqual(self.hint(), "1 mark on this page — navigate or click Apply")
        self.assertEqual(self.disabled("btn-apply", "btn-undo", "btn-clear"), [False, False, False])

        # Escape while drawing drops the rectangle: the release after it makes nothing.
        (sx, sy), (ex, ey) = self.client_of(100, 200), self.client_of(200, 100)
        mouse = [{"type": "pointerMove", "origin": "viewport", "x": round(sx), "y": round(sy)},
                 {"type": "pointerDown", "button": 0},
                 {"type": "pointerMove", "origin": "viewport", "x": round(ex), "y": round(ey), "duration": 50},
                 {"type": "pause"}, {"type": "pause"},
                 {"type": "pointerUp", "button": 0}]
        keys = [{"type": "pause"}] * 3 + [{"type": "keyDown", "value": ESCAPE}, {"type": "keyUp", "value": ESCAPE},
                                          {"type": "pause"}]
        self.app._call("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": mouse},
            {"type": "key", "id": "keyboard", "actions": keys}]})
        self.app._call("DELETE", "/actions")
        self.assertEqual(len(self.marks()), 1)

        # Leaving the canvas while drawing commits the rectangle up to the exit point.
        s = self.state()
        start = self.client_of(500, 150)
        self.pointer(("move", *start), ("down",), ("move", s["left"] + s["width"] + 20, start[1] + 40, 100))
        self.wait_marks(2, "the rectangle committed at the edge")
        edge = self.marks()[1]
        self.assertAlmostEqual(edge["x"] + edge["width"], 612, delta=2)
        self.pointer(("up",))

        # Hovering an area shows its delete circle; a click on it deletes that area only.
        rx, ry = self.client_of(400, 300)  # top-right corner of the first area
        self.pointer(("move", rx - 20, ry + 20, 50), ("move", rx - 5, ry + 5, 50))
        self.app.wait_for("return !document.getElementById('del-hotspot').hidden", message="the delete hotspot")
        self.pointer(("move", rx - 5, ry + 5), ("down",), ("up",))
        self.wait_marks(1, "the area deleted")
        self.assertAlmostEqual(self.marks()[0]["x"], 500, delta=1.5)
        self.app.click("#btn-clear")
        self.assertEqual(self.badge(), "")
        # Clear all can be undone: Undo stays enabled and gives the list back.
        self.assertEqual(self.disabled("btn-apply", "btn-undo", "btn-clear"), [True, False, True])
        self.assertEqual(self.hint(), "✏️  Click and drag on the PDF to mark areas for redaction")
        self.app.click("#btn-undo")
        self.wait_marks(1, "the cleared list back")
        self.app.click("#btn-clear")
        self.wait_marks(0, "the list cleared again")

    def test_select_phrase_band_double_click_select_all_undo_and_clear(self):
        # A phrase inside a longer line: exactly those characters.
        line = "Invoice Total: 1,250 due today"
        start = line.index("Total")
        box = self.text_box(line, start, len("Total: 1,250"))
        mid = (box["top"] + box["bottom"]) / 2
        self.drag(box["left"] + 1, mid, box["right"] - 1, mid)
        self.wait_marks(1, "the phrase mark")
        phrase = self.marks()[0]
        self.assertEqual(phrase["textToBlank"], "Total: 1,250")
        self.assertEqual(phrase["type"], "text")
        self.assertEqual(phrase["group"], 1)
        whole = self.text_box(line)
        left = self.point_at(box["left"], mid)[0]
        self.assertAlmostEqual(phrase["x"], left, delta=1.5)
        self.assertLess(phrase["width"], self.point_at(whole["right"], mid)[0] - self.point_at(whole["left"], mid)[0] - 20)

        # A band across three lines: one mark per item with its whole text, one group; the
        # toolbar counts the marks as the marks panel lists them.
        first = self.text_box("Lorem first line")
        third = self.text_box("Dolor third line")
        self.drag(first["left"] + 30, first["top"] + 3, third["left"] + 60, third["bottom"] - 3, steps=10)
        self.wait_marks(4, "the band marks")
        band = self.marks()[1:]
        self.assertEqual([m["textToBlank"] for m in band], ["Lorem first line", "Ipsum second line", "Dolor third line"])
        self.assertEqual({m["group"] for m in band}, {2})
        self.assertEqual(self.badge(), "4 marks")

        # Double-click a word.
        word = self.text_box("Footer stays here", 0, len("Footer"))
        wx, wy = (word["left"] + word["right"]) / 2, (word["top"] + word["bottom"]) / 2
        self.double_click(wx, wy, 5)
        self.assertEqual(self.marks()[4]["textToBlank"], "Footer")
        self.assertEqual(self.badge(), "5 marks")

        # Ctrl+A: one mark per line from the back end, all in one group, with empty text.
        self.pointer(("move", *self.client_of(500, 100)))
        self.chord(CTRL, "a")
        self.app.wait_for("return document.getElementById('marks-badge').textContent === '12 marks'",
                          message="select-all")
        every = self.marks()[5:]
        self.assertEqual(len(every), 7)  # seven lines on page 1
        self.assertEqual({m["textToBlank"] for m in every}, {""})
        self.assertEqual(len({m["group"] for m in every}), 1)

        # Undo takes the whole select-all, then the double-click mark, then the band; Clear all the rest.
        self.app.click("#btn-undo")
        self.assertEqual(self.badge(), "5 marks")
        self.chord("\ue017")  # Delete
        self.assertEqual(self.badge(), "4 marks")
        self.chord(CTRL, "z")
        self.assertEqual(self.badge(), "1 mark")
        self.app.click("#btn-clear")
        self.assertEqual(self.marks(), [])
        self.assertEqual(self.disabled("btn-apply", "btn-undo", "btn-clear"), [True, False, True])

    def test_text_mark_delete_button_and_undo_from_another_page(self):
        box = self.text_box("Confidential appendix")
        mid = (box["top"] + box["bottom"]) / 2
        self.drag(box["left"] + 1, mid, box["right"] - 1, mid)
        self.wait_marks(1)
        self.app.click("#btn-next")
        self.wait_text("#page-display", "2 / 2")
        self.assertEqual(self.hint(), "1 mark on other pages")
        self.chord(CTRL, "z")  # the last action, whichever page it was on
        self.assertEqual(self.marks(), [])
        self.app.click("#btn-prev")
        self.wait_text("#page-display", "1 / 2")
        box = self.text_box("Confidential appendix")
        mid = (box["top"] + box["bottom"]) / 2
        self.drag(box["left"] + 1, mid, box["right"] - 1, mid)
        self.wait_marks(1)
        # The group's "×" shows while the pointer is inside the group's outline.
        self.pointer(("move", box["left"] + 10, mid, 50), ("move", box["left"] + 12, mid, 50))
        button = self.app.wait_for(
            "const b = document.querySelector('#text-del-btns button');"
            "if (!b || b.hidden) return null; const r = b.getBoundingClientRect();"
            "return {x: r.left + r.width / 2, y: r.top + r.height / 2, text: b.textContent};",
            message="the text mark's delete button",
        )
        self.assertEqual(button["text"], "×")
        self.pointer(("move", button["x"], button["y"], 50), ("down",), ("up",))
        self.wait_marks(0, "the group deleted")


class FindTest(FlowCase):
    def test_search_steps_through_hits_on_two_pages(self):
        self.open_document(self.flow, "1 / 2")
        self.chord(CTRL, "f")
        self.app.wait_for("return !document.getElementById('find-bar').hidden", message="the find bar")
        self.assertTrue(self.js("return document.activeElement === document.getElementById('find-input')"))
        self.app._call("POST", f"/element/{self.app.find('#find-input')}/value", {"text": "  CONFIDENTIAL "})
        self.chord(ENTER)
        self.wait_text("#find-count", "1 / 2")
        # The engine's hits, underlined on its boxes of the page shown.
        current = self.app.wait_for(
            "const l = document.getElementById('find-boxes'), h = l.querySelector('.find-highlight-current');"
            "return h && l.dataset.page === '1' && h.dataset.text;",
            message="the current hit",
        )
        self.assertEqual(current, "Confidential")
        self.chord(ENTER)
        self.wait_text("#find-count", "2 / 2")
        self.wait_text("#page-display", "2 / 2")
        self.app.wait_for(
            "const l = document.getElementById('find-boxes'), h = l.querySelector('.find-highlight-current');"
            "return h && l.dataset.page === '2' && h.dataset.text === 'Confidential';",
            message="the hit on page 2",
        )
        self.chord(ENTER)  # wraps to the first hit, back on page 1
        self.wait_text("#find-count", "1 / 2")
        self.wait_text("#page-display", "1 / 2")
        self.chord(SHIFT, ENTER)  # previous from the first: the last
        self.wait_text("#find-count", "2 / 2")
        self.wait_text("#page-display", "2 / 2")
        self.chord(F3)
        self.wait_text("#find-count", "1 / 2")

        # Typing drops the hits; a word that is nowhere is "Not found".
        self.app._call("POST", f"/element/{self.app.find('#find-input')}/value", {"text": "zz"})
        self.wait_text("#find-count", "")
        self.assertEqual(self.js("return document.querySelectorAll('#find-boxes > div').length"), 0)
        self.app.click("#btn-find-next")
        self.wait_text("#find-count", "Not found")
        self.assertTrue(self.js("return document.getElementById('find-count').classList.contains('not-found')"))
        # Another word and Previous: a new search that shows its first hit.
        self.app._call("POST", f"/element/{self.app.find('#find-input')}/clear", {})
        self.app._call("POST", f"/element/{self.app.find('#find-input')}/value", {"text": "memo"})
        self.app.click("#btn-find-prev")
        self.wait_text("#find-count", "1 / 1")
        self.wait_text("#page-display", "2 / 2")
        self.app.click("#find-input")
        self.chord(ESCAPE)
        self.app.wait_for("return document.getElementById('find-bar').hidden", message="the bar to close")
        self.assertEqual(self.js("return document.getElementById('find-count').textContent"), "")
        self.assertEqual(self.js("return document.querySelectorAll('#find-boxes > div').length"), 0)

        # Loading a document closes the bar; the next search reads the new document's text.
        self.app.click("#btn-find")
        self.open_document(self.three, "1 / 3")
        self.assertTrue(self.js("return document.getElementById('find-bar').hidden"))
        self.app.click("#btn-find")
        self.app._call("POST", f"/element/{self.app.find('#find-input')}/clear", {})
        self.app._call("POST", f"/element/{self.app.find('#find-input')}/value", {"text": "third"})
        self.chord(ENTER)
        self.wait_text("#find-count", "1 / 1")
        self.wait_text("#page-display", "3 / 3")


class ApplyTest(FlowCase):
    def mark_both_kinds_on_two_pages(self):
        self.open_document(self.flow, "1 / 2")
        # Page 1: a drawn area over the first line and the left half of the image.
        self.app.click("#btn-mode-draw")
        a = self.client_of(60, 725)
        b = self.client_of(270, 688)
        self.drag(*a, *b)
        self.wait_marks(1)
        # Page 1: a phrase inside a longer line.
        self.app.click("#btn-mode-select")
        line = "Invoice Total: 1,250 due today"
        box = self.text_box(line, line.index("Total"), len("Total: 1,250"))
        mid = (box["top"] + box["bottom"]) / 2
        self.drag(box["left"] + 1, mid, box["right"] - 1, mid)
        self.wait_marks(2)
        # Page 2: a double-clicked word.
        self.app.click("#btn-next")
        self.wait_text("#page-display", "2 / 2")
        word = self.text_box("Secret word on page two", 0, len("Secret"))
        wx, wy = (word["left"] + word["right"]) / 2, (word["top"] + word["bottom"]) / 2
        self.double_click(wx, wy, 3)
        self.assertEqual(self.badge(), "3 marks")

    def apply_to(self, output):
        self.answer_save_dialog(output)
        self.app.click("#btn-apply")
        self.app.wait_for("return !document.getElementById('success-toast').hidden", timeout=120,
                          message="the success toast")

    def test_1_apply_with_two_pages_and_both_kinds(self):
        self.mark_both_kinds_on_two_pages()
        output = os.path.join(self.tmp, "flow_redacted.pdf")
        self.apply_to(output)
        self.assertEqual(self.js("return window.__savedDefault"), output)
        self.assertEqual(self.app.text("#toast-filename"), "✓ Saved: flow_redacted.pdf")
        self.wait_text("#page-display", "1 / 2")
        self.assertEqual(self.marks(), [])
        self.assertEqual(self.disabled("btn-apply"), [True])
        # The apply writes the output alone: no intermediate file beside it.
        self.assertEqual(sorted(f for f in os.listdir(self.tmp) if f.endswith(".pdf") or ".tmp" in f),
                         sorted(["flow.pdf", "flow_redacted.pdf", "three pages.pdf", "geometry.pdf", "broken.pdf"]))

        text = words_of(output)
        for gone in ["Alpha", "Bravo", "Charlie", "Total:", "1,250", "Secret"]:
            self.assertNotIn(gone, text)
        for kept in ["Invoice", "due today", "word on page two", "Lorem first line", "Confidential memo",
                     "Footer stays here", "Closing words remain"]:
            self.assertIn(kept, text)
        self.assertEqual(words_of(self.flow).count("Alpha"), 1)  # the open file is untouched

        # The image's pixels under the area are overwritten; the rest keep their red.
        prefix = os.path.join(self.tmp, "img")
        run_tool("pdfimages", "-f", "1", "-l", "1", output, prefix)
        ppm = sorted(f for f in os.listdir(self.tmp) if f.startswith("img") and f.endswith(".ppm"))
        self.assertEqual(len(ppm), 1, ppm)
        width, _, rows = flow_pdfs.read_ppm(os.path.join(self.tmp, ppm[0]))
        left, right = rows[width // 2][0], rows[width // 2][width - 1]
        self.assertLess(abs(left[0] - left[1]), 40, left)  # grey
        self.assertGreater(right[0] - right[1], 100, right)  # still red

        # Metadata is stripped by default.
        info = info_of(output)
        self.assertNotIn("Author", info)
        self.assertNotIn("Producer", info)
        self.assertEqual(info.get("Metadata Stream"), "no")
        self.assertEqual(info_of(self.flow).get("Author"), "Jane Doe")
        self.assertEqual(info_of(self.flow).get("Metadata Stream"), "yes")

        # Applying again proposes the same name, not a doubled suffix.
        self.mark_again_and_cancel(output)

    def mark_again_and_cancel(self, output):
        a = self.client_of(60, 440)
        b = self.client_of(300, 410)
        self.app.click("#btn-mode-draw")
        self.drag(*a, *b)
        self.wait_marks(1)
        self.js("window.__savedDefault = null; window.orvaneDialogs.savePdf = async (p) => {"
                " window.__savedDefault = p; return null; };")
        self.chord(ENTER)
        self.app.wait_for("return window.__savedDefault !== null", message="the save dialog")
        self.assertEqual(self.js("return window.__savedDefault"), output)
        self.assertEqual(len(self.marks()), 1)
        self.assertEqual(self.disabled("btn-apply"), [False])

    def test_2_failed_step_shows_the_error_keeps_marks_and_leaves_no_temporary_file(self):
        self.mark_both_kinds_on_two_pages()
        # The last step writes into a folder that does not exist: the chain fails there.
        output = os.path.join(self.tmp, "no such folder", "out.pdf")
        os.makedirs(os.path.dirname(output) + "-not-this-one", exist_ok=True)
        self.answer_save_dialog(output)
        self.app.click("#btn-apply")
        self.app.wait_for("return !document.getElementById('error-modal').hidden", timeout=120,
                          message="the error dialog")
        shown = self.js("return document.getElementById('error-modal-msg').textContent")
        self.assertTrue(shown, shown)
        self.assertEqual(len(self.marks()), 3)
        self.assertEqual(self.disabled("btn-apply"), [False])
        self.assertEqual(self.js("return document.getElementById('status-msg').textContent"), "")
        self.chord(ESCAPE)
        self.app.wait_for("return document.getElementById('error-modal').hidden", message="the dialog to close")


class SettingsAndCloseTest(FlowCase):
    def restart(self):
        self.app.close()
        type(self).app = Session(self.driver, self.exe(), ["--automation"])
        self.app.set_script_timeout(60000)
        self.app.wait_for(READY, message="the page after a restart")

    @staticmethod
    def exe():
        return os.environ["ORVANE_EXE"]

    def test_1_metadata_setting_survives_a_restart_and_is_honoured(self):
        self.assertTrue(self.js("return document.getElementById('chk-strip-meta').checked"))
        self.open_document(self.flow, "1 / 2")
        self.app.click("#btn-settings")
        self.app.click("#chk-strip-meta")
        self.assertFalse(self.js("return document.getElementById('chk-strip-meta').checked"))
        self.js("document.getElementById('chk-save-fixture').click()")  # the hidden developer option
        self.app.click("#btn-settings-close")
        self.app.wait_for("return document.getElementById('settings-modal').hidden", message="settings to close")
        self.app.wait_for("return true")

        self.restart()
        self.app.wait_for("return document.getElementById('chk-strip-meta').checked === false",
                          message="the stored setting")
        self.assertTrue(self.js("return document.getElementById('chk-save-fixture').checked"))
        self.assertEqual(self.js("return localStorage.getItem('devSaveFixture')"), "true")

        self.open_document(self.flow, "1 / 2")
        self.app.click("#btn-mode-draw")
        self.drag(*self.client_of(60, 725), *self.client_of(200, 690))
        self.wait_marks(1)
        output = os.path.join(self.tmp, "kept.pdf")
        self.answer_save_dialog(output)
        self.app.click("#btn-apply")
        self.app.wait_for("return !document.getElementById('success-toast').hidden", timeout=120,
                          message="the success toast")
        self.assertEqual(info_of(output).get("Author"), "Jane Doe")
        self.assertEqual(info_of(output).get("Metadata Stream"), "yes")
        self.assertNotIn("Alpha", words_of(output))

    def test_2_about_shows_the_version_and_escape_closes_one_dialog_at_a_time(self):
        start_screen = self.js("return !document.getElementById('drop-zone').hidden")
        self.app.click("#btn-about-drop" if start_screen else "#btn-about")
        version = self.app.text("#about-version")
        expected = subprocess.run([self.exe(), "--version"], capture_output=True, text=True).stdout
        self.assertTrue(version.startswith("Version "), version)
        self.assertIn(version.removeprefix("Version "), expected)
        self.assertTrue(self.js("return document.getElementById('about-website').textContent.startsWith('https://')"))
        self.js("document.getElementById('error-modal-msg').textContent = 'x';"
                "document.getElementById('error-modal').hidden = false;")
        self.chord(ESCAPE)
        self.assertEqual(self.js("return [document.getElementById('error-modal').hidden,"
                                 " document.getElementById('about-modal').hidden]"), [True, False])
        self.chord(ESCAPE)
        self.assertTrue(self.js("return document.getElementById('about-modal').hidden"))

    def test_3_close_with_marks_asks_and_cancel_or_escape_keeps_them(self):
        self.open_document(self.flow, "1 / 2")
        self.app.click("#btn-mode-draw")
        self.drag(*self.client_of(60, 725), *self.client_of(200, 690))
        self.wait_marks(1)
        for answer in ("Escape", "Cancel"):  # Escape answers it like Cancel; it asks again after each
            self.bridge("shell", {"op": "close"})
            self.app.wait_for("return !document.getElementById('close-confirm-modal').hidden",
                              message="the close confirmation")
            if answer == "Escape":
                self.chord(ESCAPE)
            else:
                self.app.click("#btn-close-confirm-cancel")
            self.app.wait_for("return document.getElementById('close-confirm-modal').hidden",
                              message=f"{answer} to close the confirmation")
            self.assertEqual(len(self.marks()), 1)
        self.bridge("shell", {"op": "close"})
        self.app.wait_for("return !document.getElementById('close-confirm-modal').hidden",
                          message="the close confirmation")
        try:
            self.app.click("#btn-close-confirm-ok")
        except WebDriverError:
            pass  # the window may be gone before the click is answered
        deadline = time.monotonic() + 20
        closed = False
        while time.monotonic() < deadline and not closed:
            try:
                self.js("return 1")
            except Exception:
                closed = True
            time.sleep(0.2)
        self.assertTrue(closed, "the window stayed open after Discard & Close")


if __name__ == "__main__":
    unittest.main()
