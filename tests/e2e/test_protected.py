"""Protected files through the real window: a file that needs a password asks for it when it is
opened (again after a wrong one; Escape gives up the opening), the password goes with every
command that reads the file and is kept nowhere; a restricted file says at open what its
redacted copy will be."""
import json
import os
import subprocess
import unittest

import review_pdfs
from test_app import EXE
from test_flow import CTRL, ENTER, ESCAPE
from test_review import ReviewCase

PASSWORD = "open sesame 42"
OWNER = "owner-only-pw"

# Records what the page sends to the back end (the bridge looks its handler up at every call).
RECORD = """
window.__sent = [];
const handler = window.webkit.messageHandlers.invoke;
const post = handler.postMessage.bind(handler);
handler.postMessage = (message) => { window.__sent.push(message); return post(message); };
// The handler is a wrapper the engine may collect and make anew once no script holds it, which
// would lose the recording: the page holds it from here on.
window.__recordedHandler = handler;
"""


def encrypt(source, target, user, *restrictions):
    subprocess.run(["qpdf", "--encrypt", user, OWNER, "256", *restrictions, "--", source, target], check=True)


def engine_keeps_protection(restricted, folder):
    """Whether the back end redacts a restricted file (the engine's side of protected files)."""
    request = {"filePath": restricted, "outputPath": os.path.join(folder, "probe.pdf"),
               "pages": [{"pageIndex": 0, "rects": [{"x": 0, "y": 0, "width": 1, "height": 1}], "rectOpacity": 1}]}
    run = subprocess.run([EXE, "invoke", "redact_document", "-"], input=json.dumps(request),
                         capture_output=True, text=True)
    return run.returncode == 0


class ProtectedFilesTest(ReviewCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        plain = os.path.join(cls.tmp, "plain names.pdf")
        review_pdfs.names(plain)
        cls.locked = os.path.join(cls.tmp, "locked.pdf")
        cls.restricted = os.path.join(cls.tmp, "restricted.pdf")
        encrypt(plain, cls.locked, PASSWORD)
        encrypt(plain, cls.restricted, "", "--print=none", "--modify=none")
        cls.engine_ready = engine_keeps_protection(cls.restricted, cls.tmp)

    def password_asked(self, wrong):
        self.app.wait_for("return !document.getElementById('password-modal').hidden", message="the password question")
        self.assertEqual(self.js("return document.getElementById('password-wrong').hidden"), not wrong)
        self.assertEqual(self.js("return document.getElementById('password-input').value"), "")

    def answer_password(self, text):
        self.type_in("#password-input", text)
        self.chord(ENTER)

    def notice(self):
        """The protection notice as shown: its text, when it is on screen with room to show it."""
        return self.js("const t = document.getElementById('protection-text');"
                       "return !document.getElementById('protection-banner').hidden"
                       " && t.getBoundingClientRect().width > 100 ? t.textContent : '';")

    def sent(self, name):
        return [m["args"] for m in self.js("return window.__sent") if m["name"] == name]

    def assert_password_kept_nowhere(self):
        kept = self.js("return document.documentElement.outerHTML + JSON.stringify({...localStorage})"
                       " + document.getElementById('password-input').value")
        self.assertNotIn(PASSWORD, kept)

    def test_1_a_password_is_asked_at_open_again_when_wrong_and_escape_gives_up(self):
        self.open_document(self.three, "1 / 3")
        self.open_document(self.locked)
        self.password_asked(wrong=False)
        self.assertIn("“locked.pdf” is protected by a password", self.app.text("#password-prompt"))
        self.answer_password("not it")
        self.password_asked(wrong=True)
        # Escape gives up the opening: no error, the open document stays.
        self.chord(ESCAPE)
        self.app.wait_for("return document.getElementById('password-modal').hidden", message="the question gone")
        self.assertTrue(self.js("return document.getElementById('error-modal').hidden"))
        self.assertEqual(self.app.text("#page-display"), "1 / 3")
        self.assertEqual(self.js("return document.getElementById('status-msg').textContent"), "")

        self.open_document(self.locked)
        self.password_asked(wrong=False)
        self.answer_password(PASSWORD)
        self.wait_text("#page-display", "1 / 2")
        self.assertIn("protected by a password", self.notice())
        self.assertIn("keeps the same password", self.notice())
        self.assert_password_kept_nowhere()

        # The password goes with the commands that read the file.
        self.js(RECORD)
        self.app.click("#btn-mode-select")
        self.chord(CTRL, "a")
        self.app.wait_for("return window.__sent.some(m => m.name === 'get_ctrl_a_marks')", message="select-all")
        self.assertEqual([args.get("password") for args in self.sent("get_ctrl_a_marks")], [PASSWORD])
        # One mark per line of the page; how many lines there are is the page's business.
        self.poll(
            "let out = null; const log = console.log; console.log = (...a) => { out = a[1]; };"
            "try { window.dumpMarks(); } finally { console.log = log; } return JSON.parse(out).length > 0;",
            message="select-all's marks",
        )
        output = os.path.join(self.tmp, "locked_redacted.pdf")
        self.answer_save_dialog(output)
        self.app.click("#btn-apply")
        self.app.wait_for("return window.__sent.some(m => m.name === 'redact_document')", message="the apply")
        self.assertEqual([args.get("password") for args in self.sent("redact_document")], [PASSWORD])
        if not self.engine_ready:
            # The back end's refusal reaches the user naming the file, never echoing the password.
            self.app.wait_for("return !document.getElementById('error-modal').hidden", message="the refusal")
            self.assertTrue(self.app.text("#error-modal-msg").startswith(f"Cannot redact PDF: {self.locked}"))
            self.assert_password_kept_nowhere()
            self.app.click("#btn-error-close")
            self.skipTest("the back end does not redact protected files yet")
        self.check_summary()
        # The copy keeps the password: it was read back (and checked) with it, without asking.
        self.assertTrue(self.js("return document.getElementById('password-modal').hidden"))
        self.assertEqual(subprocess.run(["qpdf", "--requires-password", output]).returncode, 0)
        self.assert_password_kept_nowhere()

    def test_2_a_restricted_file_says_at_open_what_its_copy_will_be(self):
        self.open_document(self.restricted, "1 / 2")
        self.assertTrue(self.js("return document.getElementById('password-modal').hidden"))
        self.assertIn("opens without a password", self.notice())
        self.assertIn("keeps the same protection", self.notice())
        # A plain file opened next has no notice.
        self.open_document(self.three, "1 / 3")
        self.assertEqual(self.notice(), "")
        if not self.engine_ready:
            self.skipTest("the back end does not redact protected files yet")
        self.open_document(self.restricted, "1 / 2")
        self.app.click("#btn-find")
        self.choose("#find-kind", "text")
        self.search("Jane Doe", "1 / 3")
        self.app.click("#btn-find-mark-all")
        self.wait_marks(3)
        output = os.path.join(self.tmp, "restricted_redacted.pdf")
        self.apply_to(output)
        self.assertEqual(self.check_summary(), "Checked: no readable text under 3 marks")
        # Encrypted, and still opening without a password.
        self.assertEqual(subprocess.run(["qpdf", "--requires-password", output]).returncode, 3)


if __name__ == "__main__":
    unittest.main()
