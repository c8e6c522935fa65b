"""End-to-end tests: the built application in a real window under Xvfb, driven through
WebKitWebDriver. The page's file dialogs are answered by replacing its dialog functions."""
import base64
import json
import math
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import pdfs
from webdriver import Driver, Session

EXE = os.environ.get("ORVANE_EXE", "")
ARTEFACTS = os.environ.get("ORVANE_E2E_OUT", "")

# A text that breaks out of any script it is pasted into; it must come back as plain data.
HOSTILE = '"); window.__pwned = 1; ("\u2028\u2029</script><img src=x onerror="window.__pwned=2">\\\'`${1}`\U0001F600'

# The page has answered the question of a start file (the start screen waits for it).
READY = ("return document.readyState === 'complete' && typeof window.orvaneDialogs === 'object'"
         " && document.body.dataset.started === 'true'")


class AppCase(unittest.TestCase):
    """One application run per test class, with its own settings and website-data folders."""

    launch_args = []

    @classmethod
    def setUpClass(cls):
        if not EXE or not os.access(EXE, os.X_OK):
            raise unittest.SkipTest("ORVANE_EXE does not name the built executable")
        cls.tmp = tempfile.mkdtemp(prefix="orvane-e2e-")
        cls.env = dict(os.environ)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            cls.env[name] = os.path.join(cls.tmp, name.lower())
        cls.three = os.path.join(cls.tmp, "three pages.pdf")
        cls.geometry = os.path.join(cls.tmp, "geometry.pdf")
        cls.broken = os.path.join(cls.tmp, "broken.pdf")
        pdfs.three_pages(cls.three)
        pdfs.geometry(cls.geometry)
        with open(cls.broken, "wb") as f:
            f.write(b"This is a text file, not a PDF.\n")
        cls.driver = Driver(log_path=os.path.join(cls.tmp, "webdriver.log"), env=cls.env)
        try:
            cls.app = Session(cls.driver, EXE, ["--automation", *[a.format(**vars(cls)) for a in cls.launch_args]])
            cls.app.set_script_timeout(60000)
            cls.app.wait_for(READY, message="the page to load")
        except Exception:
            cls.driver.quit()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.driver.quit()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    # --- helpers ---------------------------------------------------------------------------------

    def js(self, script, *args):
        return self.app.execute(script, *args)

    def bridge(self, handler, message):
        """Posts a message to one of the host's handlers; {'ok': value} or {'error': text}."""
        return self.app.execute_async(
            "const [handler, message, done] = arguments;"
            "window.webkit.messageHandlers[handler].postMessage(message)"
            "  .then(value => done({ok: value === undefined ? null : value}),"
            "        error => done({error: error instanceof Error ? error.message : String(error)}));",
            handler,
            message,
        )

    def invoke(self, name, args):
        """A command through the bridge; a file's bytes (base64 text on the way) come back as a
        list of numbers, as the headless mode prints them."""
        answer = self.bridge("invoke", {"name": name, "args": args})
        if name == "read_file_bytes" and isinstance(answer.get("ok"), str):
            answer = {"ok": list(base64.b64decode(answer["ok"], validate=True))}
        return answer

    def open_document(self, path, expect_label=None):
        """Answers the next open dialog with `path` and clicks the open button on screen."""
        self.js("const [path] = arguments; window.orvaneDialogs.openPdf = async () => path;", path)
        if expect_label:
            # The render at the end of the load writes the label again; clearing it first keeps
            # a reload of the same document from passing before it happened.
            self.js("document.getElementById('page-display').textContent = '';")
        start_visible = self.js("return !document.getElementById('drop-zone').hidden")
        self.app.click("#btn-open-drop" if start_visible else "#btn-open")
        # Marks left by an earlier step of the test are given up, as the question asks.
        if self.js("return !document.getElementById('open-confirm-modal').hidden"):
            self.app.click("#btn-open-confirm-ok")
        if expect_label:
            self.wait_text("#page-display", expect_label)
            self.app.wait_for("return document.getElementById('status-msg').textContent === ''", message="load end")

    def wait_text(self, css, text, timeout=30):
        self.app.wait_for(
            f"return document.querySelector({json.dumps(css)}).textContent === {json.dumps(text)}",
            timeout=timeout,
            message=f"{css} to read {text!r}",
        )

    def state(self):
        return self.js(
            "const v = document.getElementById('viewer'); const c = document.getElementById('pdf-canvas');"
            "const r = c.getBoundingClientRect();"
            "return {viewerWidth: v.clientWidth, viewerHeight: v.clientHeight,"
            " left: r.left, top: r.top, width: r.width, height: r.height,"
            " zoom: document.getElementById('zoom-display').textContent,"
            " page: document.getElementById('page-display').textContent};"
        )

    def point_at(self, x, y):
        return self.js("return window.pdfPointAt(arguments[0], arguments[1]);", x, y)


class StartScreenTest(AppCase):
    def test_start_screen_shows_and_editor_waits(self):
        self.assertEqual(self.app.title(), "Orvane PDF Redactor")
        self.assertTrue(self.app.displayed("#drop-zone"))
        self.assertFalse(self.app.displayed("#app"))
        self.assertEqual(self.app.text("#drop-zone h1"), "Open a PDF to start redacting")
        self.assertEqual(self.app.text("#btn-open-drop"), "Browse PDF...")
        self.assertEqual(self.js("return document.getElementById('btn-about-drop').title"), "About")

    def test_editor_elements_start_in_their_initial_state(self):
        # id: (text, tooltip, disabled); None skips a check.
        expected = {
            "btn-open": ("📂 Open", "", False),
            "btn-prev": ("‹", "", True),
            "page-display": ("— / —", None, None),
            "btn-next": ("›", "", True),
            "btn-zoom-out": ("−", "Zoom out (Ctrl −)", False),
            "zoom-display": ("—", None, None),
            "btn-zoom-in": ("+", "Zoom in (Ctrl +)", False),
            "btn-zoom-fit": ("Fit", "Fit page (Ctrl 0)", False),
            "btn-mode-select": ("Select Text", "Recommended for documents that contain text", False),
            "btn-mode-draw": ("Draw", "Recommended for scanned documents", False),
            "marks-badge": ("", None, None),
            "btn-undo": ("↩ Undo", "Undo (Ctrl+Z)", True),
            "btn-redo": ("↪ Redo", "Redo (Ctrl+Shift+Z)", True),
            "btn-clear": ("✕ Clear all", "", True),
            "btn-find": ("🔍 Find", "Find in document (Ctrl+F)", False),
            "btn-settings": ("Settings", "Settings", False),
            "btn-apply": ("Apply Redactions", "", True),
            "btn-about": ("ⓘ", "About", False),
        }
        found = self.js(
            "const out = {}; for (const id of arguments[0]) { const e = document.getElementById(id);"
            " out[id] = e && [e.textContent.trim().replace(/\\s+/g, ' '), e.title, !!e.disabled]; } return out;",
            list(expected),
        )
        for element, (text, tooltip, disabled) in expected.items():
            with self.subTest(element=element):
                self.assertIsNotNone(found[element], "missing")
                self.assertEqual(found[element][0], text)
                if tooltip is not None:
                    self.assertEqual(found[element][1], tooltip)
                if disabled is not None:
                    self.assertEqual(found[element][2], disabled)
        hidden = self.js(
            "return ['find-bar','no-text-banner','success-toast','error-modal','about-modal','settings-modal',"
            "'close-confirm-modal','settings-dev-tools'].map(id => document.getElementById(id).hidden);"
        )
        self.assertTrue(all(hidden))
        self.assertTrue(self.js("return document.getElementById('btn-mode-select').classList.contains('active')"))
        for element in ["text-layer", "overlay-canvas", "text-del-btns", "del-hotspot", "hint-msg", "status-msg"]:
            self.assertTrue(self.js("return !!document.getElementById(arguments[0])", element), element)

    def test_file_bytes_reach_the_page_as_base64(self):
        # Base64 text is what keeps opening a large file quick; every byte value must arrive as it
        # is, and the page's decoding must give them back.
        path = os.path.join(self.tmp, "all bytes.bin")
        with open(path, "wb") as f:
            f.write(bytes(range(256)) * 3)
        got = self.app.execute_async(
            "const [path, done] = arguments;"
            "window.webkit.messageHandlers.invoke.postMessage({name: 'read_file_bytes', args: {filePath: path}})"
            "  .then(v => done({type: typeof v, text: v}), e => done({error: String(e)}));",
            path,
        )
        self.assertEqual(got["type"], "string")
        self.assertEqual(base64.b64decode(got["text"], validate=True), bytes(range(256)) * 3)

    def test_bridge_answers_like_invoke(self):
        three_bytes = os.path.join(self.tmp, "three.bin")
        with open(three_bytes, "wb") as f:
            f.write(b"%PD")
        calls = [
            ("read_file_bytes", {"filePath": three_bytes}),
            ("read_file_bytes", {"filePath": os.path.join(self.tmp, "missing.pdf")}),
            ("read_file_bytes", {}),
            ("get_page_info", {"filePath": self.three, "pageIndex": 0}),
            ("get_page_info", {"filePath": self.three, "pageIndex": 1.5}),
            ("scan_page", {"filePath": self.three, "pageIndex": 0}),
            ("get_setting", {"name": "NeverStored"}),
            ("set_setting", {"name": "E2E", "value": "1"}),
            ("get_setting", {"name": "E2E"}),
            ("dump_page_text", {"filePath": self.three, "pageIndex": 0}),
            ("dump_text_ops", {"filePath": self.three, "pageIndex": 0, "xMin": 0, "xMax": 612}),
            ("redact_area", {"filePath": self.three, "outputPath": os.path.join(self.tmp, "one.pdf"),
                             "pageIndex": 0, "x": 70, "y": 700, "width": 100, "height": 30}),
            ("redact_areas", {"filePath": self.three, "outputPath": os.path.join(self.tmp, "out.pdf"),
                              "pageIndex": 0, "rects": [], "rectOpacity": 1}),
            ("redact_areas", {"filePath": self.three, "outputPath": os.path.join(self.tmp, "out.pdf"),
                              "pageIndex": 0, "rectOpacity": 1}),
            ("strip_pdf_metadata", {"filePath": os.path.join(self.tmp, "missing.pdf")}),
            ("save_test_fixture", {"json": "{}", "path": os.path.join(self.tmp, "fixture.json")}),
            ("delete_file", {"path": os.path.join(self.tmp, "never-there.pdf")}),
            ("get_ctrl_a_marks", {"filePath": self.three, "page": 1}),
            ("redact_all", {}),
        ]
        for name, args in calls:
            with self.subTest(command=name, args=args):
                from_page = self.invoke(name, args)
                run = subprocess.run([EXE, "invoke", name, json.dumps(args)], capture_output=True, text=True,
                                     env=self.env, timeout=60)
                if run.returncode == 0:
                    self.assertEqual(from_page, {"ok": json.loads(run.stdout)})
                else:
                    self.assertEqual(run.returncode, 1, run.stderr)
                    self.assertEqual(from_page, {"error": run.stderr.rstrip("\n")})

    def test_bridge_keeps_hostile_text_as_data(self):
        self.assertEqual(self.invoke("set_setting", {"name": "Hostile", "value": HOSTILE}), {"ok": None})
        self.assertEqual(self.invoke("get_setting", {"name": "Hostile"}), {"ok": HOSTILE})
        self.assertEqual(self.invoke(HOSTILE, {}), {"error": f"Command {HOSTILE} not found"})
        self.assertIsNone(self.js("return window.__pwned === undefined ? null : window.__pwned"))
        # The stored text is exactly the text sent, as the headless mode reads it back.
        run = subprocess.run([EXE, "invoke", "get_setting", '{"name":"Hostile"}'], capture_output=True, text=True,
                             env=self.env, timeout=60)
        self.assertEqual(json.loads(run.stdout), HOSTILE)

    def test_window_services_refuse_what_they_must(self):
        self.assertEqual(self.bridge("shell", {"op": "open_url", "url": "file:///etc/passwd"}),
                         {"error": "Not allowed to open file:///etc/passwd"})
        self.assertEqual(self.bridge("shell", {"op": "open_url", "url": "https://"}),
                         {"error": "Not allowed to open https://"})
        self.assertEqual(self.bridge("shell", {"op": "start_file"}), {"ok": None})
        self.assertEqual(self.bridge("shell", {"op": "set_title", "title": "x"}), {"ok": None})
        self.assertIn("error", self.bridge("shell", {"op": "no_such_service"}))

    def test_unknown_asset_path_serves_the_page(self):
        body = self.app.execute_async(
            "const done = arguments[0]; fetch('/no/such/file.js').then(r => r.text()).then(done, e => done(String(e)));"
        )
        self.assertIn('id="drop-zone"', body)
        self.assertIn("<title>Orvane PDF Redactor</title>", body)
        self.app.navigate("orvane://app/no/such/page")
        try:
            self.app.wait_for(READY, message="the page at an unknown path")
            self.assertTrue(self.app.displayed("#drop-zone"))
            self.assertEqual(self.app.title(), "Orvane PDF Redactor")
        finally:
            self.app.navigate("orvane://app/index.html")
            self.app.wait_for(READY, message="the page again")

    def test_view_stays_on_the_page(self):
        # Navigations away from the embedded page are refused; the page stays as it is.
        self.js("window.__marker = 42; window.location.href = 'https://example.org/';")
        self.app.execute_async("setTimeout(arguments[0], 300)")  # time for a navigation to happen
        self.assertEqual(self.js("return window.__marker"), 42)
        self.assertTrue(self.app.current_url().startswith("orvane://app/"))
        self.assertIsNone(self.js("return window.open('https://example.org/')"))

    def test_page_runs_under_its_content_policy(self):
        # The policy allows the page's own origin only and no evaluation of strings.
        blocked = self.js("try { eval('1'); return false; } catch (e) { return e instanceof EvalError; }")
        self.assertTrue(blocked)
        answer = self.app.execute_async(
            "const done = arguments[0]; fetch('https://example.org/').then(() => done('fetched'), e => done('refused'));"
        )
        self.assertEqual(answer, "refused")

    def test_window_refuses_to_shrink_below_minimum(self):
        try:
            self.app.set_window_rect(600, 400)
            size = self.js("return [window.innerWidth, window.innerHeight]")
            self.assertGreaterEqual(size[0], 900)
            self.assertGreaterEqual(size[1], 500)
        finally:
            self.app.set_window_rect(1120, 780)


class DocumentViewTest(AppCase):
    def expected_zoom(self, page_width, page_height, factor):
        s = self.state()
        fit = min((s["viewerWidth"] - 60) / page_width, (s["viewerHeight"] - 60) / page_height)
        return fit, f"{round(fit * factor * 100)}%"

    def test_1_open_navigate_and_text_layer(self):
        self.open_document(self.three, "1 / 3")
        self.assertFalse(self.app.displayed("#drop-zone"))
        self.assertTrue(self.app.displayed("#app"))
        self.assertFalse(self.app.enabled("#btn-prev"))
        self.assertTrue(self.app.enabled("#btn-next"))
        self.assertFalse(self.app.displayed("#no-text-banner"))
        # The text layer is built from pdf.js's text content (needs the stream iterator).
        self.app.wait_for(
            "return [...document.querySelectorAll('#text-layer span')].some(s => s.textContent === 'Alpha first page')",
            message="the text layer",
        )
        self.assertTrue(self.js("return document.getElementById('btn-mode-select').classList.contains('active')"))
        if ARTEFACTS:
            os.makedirs(ARTEFACTS, exist_ok=True)
            self.app.screenshot(os.path.join(ARTEFACTS, "editor.png"))

        self.app.click("#btn-next")
        self.wait_text("#page-display", "2 / 3")
        self.assertTrue(self.app.enabled("#btn-prev"))
        self.assertTrue(self.app.displayed("#no-text-banner"))
        self.assertEqual(
            self.app.text("#no-text-banner"),
            "⚠ This page does not contain any text — use Draw mode to mark areas for redaction.",
        )
        self.app.keys(("down", "\ue014"), ("up", "\ue014"))  # Right arrow
        self.wait_text("#page-display", "3 / 3")
        self.assertFalse(self.app.enabled("#btn-next"))
        self.assertFalse(self.app.displayed("#no-text-banner"))
        self.app.keys(("down", "\ue014"), ("up", "\ue014"))  # nothing past the last page
        self.app.keys(("down", "\ue012"), ("up", "\ue012"))  # Left arrow
        self.wait_text("#page-display", "2 / 3")
        self.app.click("#btn-prev")
        self.wait_text("#page-display", "1 / 3")

    def test_2_zoom_display_and_limits(self):
        self.open_document(self.three, "1 / 3")
        fit, label = self.expected_zoom(612, 792, 1)
        self.wait_text("#zoom-display", label)
        for _ in range(5):
            self.app.click("#btn-zoom-in")
        self.wait_text("#zoom-display", self.expected_zoom(612, 792, 1.25**5)[1])
        width = self.state()["width"]
        self.assertAlmostEqual(width, math.floor(612 * fit * 1.25**5), delta=1)
        for _ in range(5):
            self.app.click("#btn-zoom-in")
        self.wait_text("#zoom-display", self.expected_zoom(612, 792, 5)[1])
        self.app.keys(("down", "\ue009"), ("down", "0"), ("up", "0"), ("up", "\ue009"))  # Ctrl+0: fit
        self.wait_text("#zoom-display", label)
        for _ in range(7):
            self.app.click("#btn-zoom-out")
        self.wait_text("#zoom-display", self.expected_zoom(612, 792, 1.25**-7)[1])
        self.app.click("#btn-zoom-out")  # 1.25^-8 is below the limit: clamped to 0.2
        self.wait_text("#zoom-display", self.expected_zoom(612, 792, 0.2)[1])
        self.app.click("#btn-zoom-out")
        self.app.keys(("down", "\ue009"), ("down", "="), ("up", "="), ("up", "\ue009"))  # Ctrl+=: in
        self.wait_text("#zoom-display", self.expected_zoom(612, 792, 0.25)[1])
        self.app.click("#btn-zoom-fit")
        self.wait_text("#zoom-display", label)

    def test_3_crop_box_and_rotation_map_to_user_space(self):
        self.open_document(self.geometry, "1 / 4")

        # Page 1: crop box [50 50 562 742]. The canvas's top-left corner is (50, 742).
        s = self.state()
        scale = min((s["viewerWidth"] - 60) / 512, (s["viewerHeight"] - 60) / 692)
        x, y = self.point_at(s["left"], s["top"])
        self.assertAlmostEqual(x, 50, delta=0.01)
        self.assertAlmostEqual(y, 742, delta=0.01)
        x, y = self.point_at(s["left"] + 100, s["top"] + 200)
        self.assertAlmostEqual(x, 50 + 100 / scale, delta=0.01)
        self.assertAlmostEqual(y, 742 - 200 / scale, delta=0.01)

        def word_centre():
            rect = self.app.wait_for(
                "const s = [...document.querySelectorAll('#text-layer span')].find(e => e.textContent === 'Word');"
                "if (!s) return null; const r = s.getBoundingClientRect();"
                "return {x: r.left + r.width / 2, y: r.top + r.height / 2};",
                message="the word's span",
            )
            return self.point_at(rect["x"], rect["y"])

        # Page 2: /Rotate 90 on [0 0 612 792]: canvas x runs along user y, canvas y along user x.
        self.app.click("#btn-next")
        self.wait_text("#page-display", "2 / 4")
        s = self.state()
        self.assertGreater(s["width"], s["height"])  # shown in landscape
        scale = min((s["viewerWidth"] - 60) / 792, (s["viewerHeight"] - 60) / 612)
        x, y = self.point_at(s["left"], s["top"])
        self.assertAlmostEqual(x, 0, delta=0.01)
        self.assertAlmostEqual(y, 0, delta=0.01)
        x, y = self.point_at(s["left"] + 300, s["top"] + 100)
        self.assertAlmostEqual(x, 100 / scale, delta=0.01)
        self.assertAlmostEqual(y, 300 / scale, delta=0.01)
        rotated = word_centre()

        # Page 3: the same content unrotated: the word lands on the same user-space numbers.
        self.app.click("#btn-next")
        self.wait_text("#page-display", "3 / 4")
        upright = word_centre()
        self.assertAlmostEqual(rotated[0], upright[0], delta=1.0)
        self.assertAlmostEqual(rotated[1], upright[1], delta=1.0)
        word, wx, wy, size = pdfs.WORD
        self.assertTrue(wx < upright[0] < wx + size * 2.5, upright)
        self.assertTrue(wy - size * 0.3 < upright[1] < wy + size, upright)

        # Page 4: crop box and rotation together: the canvas's top-left corner is (50, 50).
        self.app.click("#btn-next")
        self.wait_text("#page-display", "4 / 4")
        s = self.state()
        x, y = self.point_at(s["left"], s["top"])
        self.assertAlmostEqual(x, 50, delta=0.01)
        self.assertAlmostEqual(y, 50, delta=0.01)
        cropped_rotated = word_centre()
        self.assertAlmostEqual(cropped_rotated[0], upright[0], delta=1.0)
        self.assertAlmostEqual(cropped_rotated[1], upright[1], delta=1.0)

    def test_4_unparsable_file_reports_and_keeps_the_document(self):
        self.open_document(self.three, "1 / 3")
        self.app.click("#btn-next")
        self.wait_text("#page-display", "2 / 3")
        self.open_document(self.broken)
        self.app.wait_for("return !document.getElementById('error-modal').hidden", message="the error dialog")
        lines = self.js("return document.getElementById('error-modal-msg').textContent").split("\n")
        self.assertEqual(lines[0], f"Cannot load PDF: {self.broken}")  # the file is named
        self.assertEqual(len(lines), 2, lines)
        self.assertTrue(lines[1].strip(), lines)
        self.assertNotIn("Cannot load PDF", lines[1])
        self.assertEqual(self.js("return document.getElementById('status-msg').textContent"), "")
        # The previous document, on its page, stays.
        self.assertEqual(self.app.text("#page-display"), "2 / 3")
        self.app.keys(("down", "\ue00c"), ("up", "\ue00c"))  # Escape closes the dialog
        self.app.wait_for("return document.getElementById('error-modal').hidden", message="the dialog to close")

        # A file that cannot be read carries the back end's text on the second line.
        self.open_document(os.path.join(self.tmp, "gone.pdf"))
        self.app.wait_for("return !document.getElementById('error-modal').hidden", message="the error dialog")
        text = self.js("return document.getElementById('error-modal-msg').textContent")
        gone = os.path.join(self.tmp, "gone.pdf")
        self.assertTrue(text.startswith(f"Cannot load PDF: {gone}\nCannot read file: "), text)
        self.app.click("#btn-error-close")
        self.assertEqual(self.app.text("#page-display"), "2 / 3")

    def test_5_cancelled_open_dialog_changes_nothing(self):
        self.open_document(self.three, "1 / 3")
        self.js("window.orvaneDialogs.openPdf = async () => null;")
        self.app.click("#btn-open")
        self.assertEqual(self.app.text("#page-display"), "1 / 3")
        self.assertEqual(self.js("return document.getElementById('status-msg').textContent"), "")


    def test_6_wheel_pages_and_zooms(self):
        self.open_document(self.three, "1 / 3")
        s = self.state()
        x, y = s["left"] + s["width"] / 2, s["top"] + s["height"] / 2
        # At fit the page fits, so the viewer is at its top and bottom at once: a step turns the page.
        self.app.wheel(x, y, 120)
        self.wait_text("#page-display", "2 / 3")
        self.app.execute_async("setTimeout(arguments[0], 400)")  # past the 320 ms paging guard
        self.app.wheel(x, y, -120)
        self.wait_text("#page-display", "1 / 3")
        self.app.wheel(x, y, -120)  # nothing before the first page
        self.assertEqual(self.app.text("#page-display"), "1 / 3")
        fit_label = self.app.text("#zoom-display")
        # WebKit's automation sends wheel steps without keyboard modifiers, so the Ctrl steps
        # are dispatched as page events; the page must also keep the view from scrolling.
        ctrl_wheel = (
            "const [deltaY] = arguments; const event = new WheelEvent('wheel',"
            " {deltaY, ctrlKey: true, bubbles: true, cancelable: true});"
            "document.getElementById('viewer').dispatchEvent(event); return event.defaultPrevented;"
        )
        self.assertTrue(self.js(ctrl_wheel, -120))  # wheel up zooms in
        self.wait_text("#zoom-display", self.expected_zoom(612, 792, 1.25)[1])
        self.assertEqual(self.app.text("#page-display"), "1 / 3")
        self.assertTrue(self.js(ctrl_wheel, 120))
        self.wait_text("#zoom-display", fit_label)

    def test_7_resize_refits_only_at_fit(self):
        self.open_document(self.three, "1 / 3")
        try:
            self.app.set_window_rect(1000, 700)
            self.wait_text("#zoom-display", self.expected_zoom(612, 792, 1)[1])
            self.app.click("#btn-zoom-in")
            zoomed = self.expected_zoom(612, 792, 1.25)[1]
            self.wait_text("#zoom-display", zoomed)
            self.app.set_window_rect(1120, 780)
            self.app.execute_async("setTimeout(arguments[0], 400)")  # well past the 100 ms resize delay
            self.assertEqual(self.app.text("#zoom-display"), zoomed)  # not re-rendered
            self.app.click("#btn-zoom-fit")
            self.wait_text("#zoom-display", self.expected_zoom(612, 792, 1)[1])
        finally:
            self.app.set_window_rect(1120, 780)


class DenseScreenTest(AppCase):
    """GDK_SCALE=2: the canvases carry twice the pixels, the PDF numbers stay the same."""

    launch_args = ["{geometry}"]

    @classmethod
    def setUpClass(cls):
        os.environ["GDK_SCALE"] = "2"
        try:
            super().setUpClass()
        finally:
            del os.environ["GDK_SCALE"]

    def test_canvas_is_oversampled_and_mapping_unchanged(self):
        self.wait_text("#page-display", "1 / 4")
        found = self.js(
            "const c = document.getElementById('pdf-canvas'); const r = c.getBoundingClientRect();"
            "return {ratio: window.devicePixelRatio, pixels: c.width, shown: r.width, left: r.left, top: r.top};"
        )
        self.assertEqual(found["ratio"], 2)
        self.assertEqual(found["pixels"], 2 * round(found["shown"]))
        x, y = self.point_at(found["left"], found["top"])
        self.assertAlmostEqual(x, 50, delta=0.01)
        self.assertAlmostEqual(y, 742, delta=0.01)
        self.app.wait_for(
            "return [...document.querySelectorAll('#text-layer span')].some(s => s.textContent === 'Word')",
            message="the text layer",
        )


class StartFileTest(AppCase):
    launch_args = ["{three}"]

    def test_1_document_named_at_start_opens(self):
        self.wait_text("#page-display", "1 / 3")
        self.assertFalse(self.app.displayed("#drop-zone"))
        # The start screen is not shown first: the page as served starts with it hidden, and the
        # page shows it only after learning that no file was named.
        served = self.app.execute_async(
            "const done = arguments[0]; fetch(location.href).then(r => r.text()).then(html =>"
            " done(new DOMParser().parseFromString(html, 'text/html').getElementById('drop-zone').hidden));")
        self.assertTrue(served)
        # The window title follows the document; WebDriver sees the page's, which stays.
        self.assertEqual(self.app.title(), "Orvane PDF Redactor")

    def test_2_close_request_goes_through_the_page(self):
        # Without marks the page lets the window close.
        self.assertTrue(self.app.execute_async("arguments[0](window.orvaneShell.closeRequested !== undefined)"))
        # A page that answers "no" keeps the window open.
        self.js("window.__realClose = window.orvaneShell.closeRequested;"
                "window.orvaneShell.closeRequested = async () => { window.__asked = (window.__asked || 0) + 1; return false; };")
        self.assertEqual(self.bridge("shell", {"op": "close"}), {"ok": None})
        self.app.wait_for("return window.__asked === 1", message="the page to be asked")
        self.assertEqual(self.app.text("#page-display"), "1 / 3")
        # The page's own answer (no marks: close) ends the application, and with it the session.
        self.js("window.orvaneShell.closeRequested = window.__realClose;")
        self.bridge("shell", {"op": "close"})
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                self.js("return 1")
            except Exception:
                return
            time.sleep(0.1)
        self.fail("the window did not close")


if __name__ == "__main__":
    unittest.main()
