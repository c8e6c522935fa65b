"""The history of actions and the find panel's lists through the real window: deleting a mark by
its cross, its delete circle or the marks panel is a step that Undo takes back and Redo makes
again; built-in patterns search at once; the hits list's ticks decide what Mark all marks."""
import os
import unittest

import review_pdfs
from test_flow import CTRL, SHIFT
from test_review import ReviewCase


def place(mark):
    return (mark["page"], mark.get("textToBlank"), round(mark["x"], 1), round(mark["y"], 1))


class HistoryTest(ReviewCase):
    def places(self):
        return [place(m) for m in self.marks()]

    def panel_rows(self):
        return self.js("return document.querySelectorAll('#marks-list .mark-row').length")

    def test_1_a_cross_after_mark_all_is_undone_alone(self):
        self.open_document(self.names, "1 / 2")
        self.app.click("#btn-find")
        self.choose("#find-kind", "text")
        self.search("Jane Doe", "1 / 3")
        self.app.click("#btn-find-mark-all")
        self.wait_marks(3, "the hits marked")
        all_three = self.places()
        self.js("document.activeElement.blur()")
        crosses = "#text-del-btns button"
        self.app.wait_for(f"return document.querySelectorAll('{crosses}').length === 2", message="a cross per hit")
        self.js(f"document.querySelectorAll('{crosses}')[1].click()")
        self.wait_marks(2, "one hit deleted by its cross")
        after_delete = self.places()
        self.assertEqual(after_delete, [all_three[0], all_three[2]])
        # Undo brings back the one deleted hit, in its place; nothing else changes.
        self.chord(CTRL, "z")
        self.wait_marks(3, "the deleted hit back")
        self.assertEqual(self.places(), all_three)
        self.assertTrue(self.app.enabled("#btn-redo"))
        # Redo (the button) deletes it again; then nothing is left to redo.
        self.app.click("#btn-redo")
        self.wait_marks(2, "the delete redone")
        self.assertEqual(self.places(), after_delete)
        self.assertFalse(self.app.enabled("#btn-redo"))
        # Undo twice: the delete, then the whole Mark all.
        self.app.click("#btn-undo")
        self.wait_marks(3)
        self.app.click("#btn-undo")
        self.wait_marks(0, "Mark all undone")
        self.chord(CTRL, SHIFT, "z")
        self.wait_marks(3, "Mark all redone")
        self.assertEqual(self.places(), all_three)

    def test_2_the_delete_circle_and_the_panel_are_steps_too(self):
        self.open_document(self.names, "1 / 2")
        self.app.click("#btn-mode-draw")
        self.drag(*self.client_of(300, 300), *self.client_of(400, 250))
        self.wait_marks(1)
        self.drag(*self.client_of(100, 200), *self.client_of(200, 150))
        self.wait_marks(2)
        boxes = self.places()
        # The first box's delete circle sits at its top-right corner.
        rx, ry = self.client_of(400, 300)
        self.pointer(("move", rx - 20, ry + 20, 50), ("move", rx - 5, ry + 5, 50))
        self.app.wait_for("return !document.getElementById('del-hotspot').hidden", message="the delete circle")
        self.pointer(("move", rx - 5, ry + 5), ("down",), ("up",))
        self.wait_marks(1, "the first box deleted")
        self.assertEqual(self.places(), [boxes[1]])
        self.chord(CTRL, "z")
        self.wait_marks(2, "the box back")
        self.assertEqual(self.places(), boxes)  # the other box stays

        # The marks panel's cross: one step, undone and redone.
        self.app.click("#btn-mode-select")
        self.app.click("#marks-list .mark-row .mark-del")
        self.wait_marks(1, "deleted from the panel")
        self.assertEqual(self.places(), [boxes[1]])
        self.chord(CTRL, "z")
        self.wait_marks(2, "the panel's delete undone")
        self.assertEqual(self.places(), boxes)

        # The toolbar counts what the panel lists, a select-all's lines each.
        self.chord(CTRL, "a")
        self.app.wait_for("return document.getElementById('marks-badge').textContent !== '2 marks'",
                          message="select-all")
        count = len(self.marks())
        self.assertGreater(count, 3)
        self.assertEqual(self.js("return document.getElementById('marks-badge').textContent"), f"{count} marks")
        self.assertEqual(self.panel_rows(), count)
        self.app.click("#btn-clear")
        self.wait_marks(0)
        self.app.click("#btn-undo")
        self.wait_marks(count, "Clear all undone")


class FindListsTest(ReviewCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.contract = os.path.join(cls.tmp, "contract.pdf")
        review_pdfs.contract(cls.contract)

    def hit_rows(self):
        return self.js("return [...document.querySelectorAll('#find-hits-list .hit-row')].map(r =>"
                       " [r.querySelector('.hit-page').textContent, r.querySelector('.hit-context b').textContent,"
                       "  r.querySelector('.hit-context').textContent])")

    def test_1_telephone_numbers_on_a_contract_and_a_pattern_searches_at_once(self):
        self.open_document(self.contract, "1 / 1")
        self.app.click("#btn-find")
        self.choose("#find-kind", "text")
        self.type_in("#find-input", "left over")
        # Choosing the pattern searches without Next, and the typed text goes.
        self.choose("#find-kind", "phone")
        self.wait_text("#find-count", "1 / 4")
        self.assertEqual(self.js("return document.getElementById('find-input').value"), "")
        rows = self.hit_rows()
        self.assertEqual([text for _, text, _ in rows], review_pdfs.CONTRACT_PHONES)
        self.assertEqual({page for page, _, _ in rows}, {"p. 1"})
        self.assertIn("Call +49 30 1234567 or", rows[0][2])  # with its context
        self.app.click("#btn-find-mark-all")
        self.wait_marks(4)
        self.assertEqual([m["textToBlank"] for m in self.marks()], review_pdfs.CONTRACT_PHONES)

    def test_2_mark_all_marks_the_ticked_hits(self):
        self.open_document(self.names, "1 / 2")
        self.app.click("#btn-find")
        self.choose("#find-kind", "text")
        self.search("Jane Doe", "1 / 3")
        self.assertEqual([(p, t) for p, t, _ in self.hit_rows()],
                         [("p. 1", "Jane Doe"), ("p. 1", "jane doe"), ("p. 2", "Jane Doe")])
        self.app.click("#find-hits-list .hit-row:nth-child(2) input")
        self.wait_text("#find-hits-count", "2 of 3 ticked")
        self.app.click("#btn-find-mark-all")
        self.wait_marks(2)
        self.assertEqual([(m["page"], m["textToBlank"]) for m in self.marks()], [(1, "Jane Doe"), (2, "Jane Doe")])
        # The box of the whole list ticks every hit, then none; with none Mark all has nothing to mark.
        self.app.click("#find-hits-all")
        self.wait_text("#find-hits-count", "3 of 3 ticked")
        self.app.click("#find-hits-all")
        self.wait_text("#find-hits-count", "0 of 3 ticked")
        self.assertFalse(self.app.enabled("#btn-find-mark-all"))
        # A row's text shows its hit.
        self.app.click("#find-hits-list .hit-row:nth-child(3) .hit-context")
        self.wait_text("#page-display", "2 / 2")
        self.wait_text("#find-count", "3 / 3")

    def test_3_an_expression_is_the_engine_s_and_its_error_is_shown(self):
        self.open_document(self.names, "1 / 2")
        self.app.click("#btn-find")
        self.choose("#find-kind", "regex")
        # Lookbehind is JavaScript's, not RE2's: the engine's error text shows where "Not found" would.
        self.type_in("#find-input", "(?<=Jane )Doe")
        self.app.click("#btn-find-next")
        error = self.app.wait_for(
            "const c = document.getElementById('find-count');"
            "return c.classList.contains('not-found') && c.textContent;", message="the engine's error")
        self.assertRegex(error, r"^Invalid expression: ")
        self.assertTrue(self.js("return document.getElementById('find-hits').hidden"))
        self.assertFalse(self.app.enabled("#btn-find-mark-all"))
        # RE2's named group and ASCII classes find every occurrence, in either case.
        self.search(r"(?P<first>jane)\s+doe\b", "1 / 3")
        self.assertEqual([(p, t) for p, t, _ in self.hit_rows()],
                         [("p. 1", "Jane Doe"), ("p. 1", "jane doe"), ("p. 2", "Jane Doe")])
        self.app.click("#btn-find-mark")
        self.wait_marks(1)
        self.assertEqual([(m["page"], m["textToBlank"]) for m in self.marks()], [(1, "Jane Doe")])


if __name__ == "__main__":
    unittest.main()
