"""Applying with "Remove hidden information" turned on: the written file keeps nothing of
what was marked outside the page content either, read back with qpdf and poppler's tools."""
import json
import os
import subprocess
import time
import unittest

import hidden_pdfs
from test_flow import FlowCase, info_of, run_tool, words_of


class HiddenInformationTest(FlowCase):
    def test_apply_leaves_no_hidden_copy_of_the_marks(self):
        source = os.path.join(self.tmp, "hidden.pdf")
        hidden_pdfs.write_hidden_pdf(source)
        self.open_document(source, "1 / 1")
        # Off until the user turns it on, under the metadata option.
        self.assertFalse(self.js("return document.getElementById('chk-remove-hidden').checked"))
        self.app.click("#btn-settings")
        self.app.click("#chk-remove-hidden")
        self.app.click("#btn-settings-close")
        self.app.wait_for("return document.getElementById('settings-modal').hidden", message="settings to close")
        self.assertTrue(self.js("return document.getElementById('chk-remove-hidden').checked"))
        stored = None
        for _ in range(100):  # the page stores the choice without waiting for the answer
            stored = self.invoke("get_setting", {"name": "RemoveHiddenInformation"})
            if stored == {"ok": "1"}:
                break
            time.sleep(0.05)
        self.assertEqual(stored, {"ok": "1"})

        # A drawn area over the form field and the note, and the double-clicked word.
        self.app.click("#btn-mode-draw")
        x0, y0, x1, y1 = hidden_pdfs.DRAWN_AREA
        self.drag(*self.client_of(x0, y1), *self.client_of(x1, y0))
        self.wait_marks(1)
        self.app.click("#btn-mode-select")
        line = hidden_pdfs.LINES[0][0]
        word = self.text_box(line, line.index("Garcia"), len("Garcia"))
        self.double_click((word["left"] + word["right"]) / 2, (word["top"] + word["bottom"]) / 2, 2)

        output = os.path.join(self.tmp, "hidden_redacted.pdf")
        self.answer_save_dialog(output)
        self.app.click("#btn-apply")
        self.app.wait_for("return !document.getElementById('success-toast').hidden", timeout=120,
                          message="the success toast")

        with open(output, "rb") as f:
            data = f.read().lower()
        for secret in hidden_pdfs.SECRETS:
            self.assertNotIn(secret, data)
        text = words_of(output)
        self.assertNotIn("Garcia", text)
        for kept in ["Dossier", "closed", "Summary stays here"]:
            self.assertIn(kept, text)

        self.assertEqual(run_tool("pdfdetach", "-list", output), "0 embedded files\n")
        info = info_of(output)
        self.assertEqual(info.get("JavaScript"), "no")
        self.assertEqual(info.get("Metadata Stream"), "no")
        # An independent reader finds no damage and renders without a word on its error stream.
        subprocess.run(["qpdf", "--check", output], capture_output=True, check=True)
        render = subprocess.run(["pdftoppm", "-r", "18", "-png", output, os.path.join(self.tmp, "hidden")],
                                capture_output=True, text=True)
        self.assertEqual((render.returncode, render.stderr), (0, ""))

        doc = json.loads(run_tool("qpdf", "--json", "--json-key=acroform", "--json-key=outlines", output))
        self.assertEqual(doc["acroform"]["fields"], [])
        self.assertEqual([item["title"] for item in doc["outlines"]], ["Summary"])
        objects = json.loads(run_tool("qpdf", "--json", "--json-key=qpdf", output))["qpdf"][1]
        page = next(o["value"] for o in objects.values()
                    if isinstance(o.get("value"), dict) and o["value"].get("/Type") == "/Page")
        # The widget and the note went with the drawn area, the attachment with the hidden information.
        for key in ["/Annots", "/Thumb", "/PieceInfo", "/Metadata"]:
            self.assertNotIn(key, page)
        # The open file is untouched.
        self.assertIn("Garcia", words_of(source))


if __name__ == "__main__":
    unittest.main()
