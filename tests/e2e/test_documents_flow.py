"""Documents read through the documents window, as a user reads them: a Word file and a scanned
page are picked with the window's file input, read, stored in the timeline and copied as
Markdown; a damaged PDF is refused in the window's words and the window reads the next file.
Real program, real X server, real Tesseract behind the native ocr_image; the stand-in completion
program answers the structuring requests."""

import json
import os
import shutil
import sqlite3
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Profile, Session, clipboard, hold_clipboard, stop, wait_for  # noqa: E402

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")
FAKE_LLAMA = os.environ["LUMISCRIBE_FAKE_LLAMA"]
FIXTURES = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", "fixtures", "documents"))
WORD = os.path.join(FIXTURES, "sample.docx")
SCAN = os.path.join(FIXTURES, "scan.pdf")  # one page that is only a picture of text


class DocumentsWindowFlow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Cleanups run even when set-up fails half-way, last added first.
        cls.tmp = tempfile.mkdtemp(prefix="documents-flow-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.profile = Profile()
        cls.addClassCleanup(cls.profile.cleanup)
        cls.holder = None
        cls.addClassCleanup(lambda: cls.holder and stop(cls.holder))
        cls.log = os.path.join(cls.tmp, "llama.log")
        cls.profile.env["LUMISCRIBE_FAKE_LLAMA_LOG"] = cls.log
        cls.profile.env["LUMISCRIBE_LLAMA_BIN"] = FAKE_LLAMA
        cls.profile.install_test_model()
        cls.profile.make_returning_user(BINARY, settings=[("defaultFormat", "markdown")])
        cls.session = s = Session(BINARY, cls.profile)
        cls.addClassCleanup(s.close)
        wait_for(lambda: s.execute("return document.readyState") == "complete", what="the main page")
        opened = s.invoke("open_documents")
        if opened != ["ok", None]:
            raise AssertionError(f"open_documents answered {opened!r}")

        def documents_page():
            for handle in s.handles():
                s.switch_to(handle)
                if s.execute("return location.hash;") == "#/documents":
                    return True
            return False

        wait_for(documents_page, timeout=30, what="the documents window")
        wait_for(lambda: s.execute("return document.querySelector('.documents[data-ready]') !== null"), timeout=30,
                 what="the documents window loaded")

    # The window, through the driver.

    def state(self):
        return self.session.execute(
            "const root = document.querySelector('.documents');"
            "const state = root && [...root.classList].find((c) => c.startsWith('is-') && c !== 'is-over');"
            "return state ? state.slice(3) : null;")

    def text_of(self, selector):
        return self.session.execute("const e = document.querySelector(arguments[0]); return e && e.textContent;",
                                    selector)

    def click_button(self, label):
        found = self.session.call("POST", "/elements", {
            "using": "xpath", "value": f"//button[normalize-space(.)='{label}' or @aria-label='{label}']"})
        self.assertEqual(len(found), 1, f"one button {label!r}")
        self.session.call("POST", f"/element/{next(iter(found[0].values()))}/click", {})

    def pick(self, path):
        """Hands a file to the window's file input, as the file chooser would."""
        found = self.session.call("POST", "/element", {"using": "css selector", "value": ".documents input[type=file]"})
        # The window empties the input before it opens the chooser, so that the same file chosen again still counts.
        self.session.execute("arguments[0].value = '';", found)
        self.session.call("POST", f"/element/{next(iter(found.values()))}/value", {"text": path})

    def read(self, path):
        """Picks a file and waits until the window has read it or refused it."""
        self.pick(path)
        return wait_for(lambda: self.state() in ("done", "error") and self.state(), timeout=120,
                        what=f"{os.path.basename(path)} read")

    # The desktop and the disk.

    def hold_clipboard(self, text):
        """Puts a text of another program on the clipboard, to see whether the window replaces it."""
        if self.holder:
            stop(self.holder)
        type(self).holder = hold_clipboard(text)

    def copied(self, held):
        return wait_for(lambda: (text := clipboard()) != held and text, timeout=30,
                        what="the document on the clipboard")

    def rows(self):
        with sqlite3.connect(self.profile.database()) as conn:
            return conn.execute(
                "SELECT kind, source_name, format, plain_text, tree_json FROM captures ORDER BY id").fetchall()

    def structuring_prompts(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            requests = [json.loads(line) for line in f if line.strip()]
        return [r["prompt"] for r in requests if json.loads(r["schema"])["required"][0] == "blocks"]

    def cache_files(self):
        """The files in the program's cache folder, where page images wait for Tesseract."""
        cache = self.profile.path("cache")
        return {os.path.join(folder, name) for folder, _, names in os.walk(cache) for name in names}

    def work_files(self, before):
        return sorted(self.cache_files() - before)

    def back_to_idle(self):
        if self.state() == "done":
            self.click_button("Read another document")
        elif self.state() == "error":
            self.click_button("Back")
        wait_for(lambda: self.state() == "idle", what="the drop target")

    # The flows.

    def test_a_word_file_and_a_scanned_pdf_are_stored_and_copied(self):
        self.back_to_idle()
        stored = len(self.rows())
        cached = self.cache_files()
        prompts = len(self.structuring_prompts())

        self.hold_clipboard("held by another program")
        self.assertEqual(self.read(WORD), "done", self.text_of(".state-sentence"))
        text = self.copied("held by another program")
        self.assertRegex(text, r"(?m)^# Quarterly report$")
        self.assertRegex(text, r"(?m)^#+ Plans for next year$")
        self.assertRegex(text, r"(?m)^- Hire two engineers$")
        self.assertRegex(text, r"(?m)^1\. Draft the proposal$")
        self.assertRegex(text, r"(?m)^\| *North *\| *120 *\| *4% *\|$")
        self.assertEqual(self.text_of(".result-title h1"), "sample.docx")
        # A Word file brings its own headings, lists and tables: the model is not asked.
        self.assertEqual(len(self.structuring_prompts()), prompts)
        kind, name, fmt, plain, _ = self.rows()[-1]
        self.assertEqual((len(self.rows()), kind, name, fmt), (stored + 1, "document", "sample.docx", "markdown"))
        self.assertIn("Hire two engineers", plain)

        self.back_to_idle()
        self.hold_clipboard("held again")
        self.assertEqual(self.read(SCAN), "done", self.text_of(".state-sentence"))
        text = self.copied("held again")
        self.assertRegex(text, r"(?m)^#+ Meeting notes$")
        self.assertIn("We agreed to ship the new release on Friday", text)
        self.assertRegex(text, r"(?m)^- Tag the release$")
        self.assertIn("1 recognised from images", self.text_of(".result-meta"))
        # The recognised lines went to the model once, as one chunk: the document is shown and copied
        # with its instant layout first, and the model's refinement may still be on its way.
        new_prompts = wait_for(lambda: self.structuring_prompts()[prompts:], timeout=60, what="the structuring request")
        self.assertEqual(len(new_prompts), 1)
        self.assertIn("Meeting notes", new_prompts[0])
        kind, name, _, plain, tree_json = self.rows()[-1]
        self.assertEqual((len(self.rows()), kind, name), (stored + 2, "document", "scan.pdf"))
        self.assertIn("Everyone has a copy of these notes.", plain)
        self.assertEqual(json.loads(tree_json)[0]["meta"]["source"]["ocrPages"], 1)
        # The page image was recognised natively, in the cache's documents folder, and removed; the
        # model's prompt files go once its run, seen starting above, has ended.
        self.assertTrue(os.path.isdir(self.profile.path("cache", "documents")), "the page was not recognised natively")
        wait_for(lambda: not self.work_files(cached), timeout=60, what="the work files removed")

    def test_a_damaged_pdf_is_refused_and_the_next_file_is_read(self):
        self.back_to_idle()
        stored = self.rows()
        cached = self.cache_files()
        with open(os.path.join(FIXTURES, "report.pdf"), "rb") as f:
            data = f.read()
        damaged = os.path.join(self.tmp, "damaged.pdf")
        with open(damaged, "wb") as f:
            f.write(data[: len(data) // 2])

        self.hold_clipboard("kept through a failure")
        self.assertEqual(self.read(damaged), "error")
        self.assertEqual(self.text_of(".state-headline"), "This file couldn't be opened")
        self.assertEqual(self.text_of(".state-sentence"), "This PDF could not be opened. It may be damaged.")
        self.assertEqual(self.rows(), stored, "nothing stored for a failed import")
        self.assertEqual(clipboard(), "kept through a failure", "the clipboard was touched")
        self.assertEqual(self.work_files(cached), [])

        # Back to the drop target, and the next file reads.
        self.click_button("Back")
        wait_for(lambda: self.state() == "idle", what="the drop target")
        self.assertEqual(self.read(WORD), "done", self.text_of(".state-sentence"))
        self.assertIn("Quarterly report", self.copied("kept through a failure"))
        self.assertEqual([row[:2] for row in self.rows()], [row[:2] for row in stored] + [("document", "sample.docx")])


if __name__ == "__main__":
    unittest.main(verbosity=2)
