"""A capture laid out at once and refined later, as a user meets it: the stand-in completion
program answers slowly, so the layout made from the recognised lines reaches the clipboard first
and the model's structure replaces it, in the same stored row, when it answers. When the user has
copied something else in the meantime, their clipboard stays as it is and the panel offers the
refined copy. Before the model is downloaded, a capture is laid out and copied all the same. Real
program, real X server, real Tesseract, the real clipboard read with xclip."""

import json
import os
import sqlite3
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import (  # noqa: E402
    Profile, clipboard, drag, hold_clipboard, press_until_overlay, pixel, show_image, stop, text_image, wait_for,
    window_ids, xdotool)

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")
FAKE_LLAMA = os.environ["LUMISCRIBE_FAKE_LLAMA"]

# Long enough to see the instant copy on a busy machine before the model's answer lands.
MODEL_DELAY_MS = 8000
USERS_TEXT = "the user's own clipboard text"


def show_memo(folder):
    image = os.path.join(folder, "memo.png")
    text_image(image, (1000, 260), [
        (30, 60, "Harbour Notes"),
        (30, 110, "The ferry leaves at seven sharp and returns"),
        (30, 160, "before the tide turns in the late afternoon."),
    ])
    return show_image(image, 120, 140)


def rows_of(profile):
    with sqlite3.connect(profile.database()) as conn:
        return conn.execute("SELECT id, model_id, plain_text FROM captures ORDER BY id").fetchall()


def capture_memo():
    """Makes a capture of the memo and answers the seconds from the release to the first new text on the
    clipboard, and that text."""
    before = clipboard()
    changed = lambda: (lambda now: now if now and now != before else None)(clipboard())  # noqa: E731
    press_until_overlay()
    wait_for(lambda: 60 < pixel(600, 250)[0] < 230, timeout=20, what="the overlay page")
    # The page dims the screen while it still asks for the model's status, before it takes a drag: a drag that
    # came too early leaves the overlay up with nothing read, and is made again (a reading overlay ignores it).
    released = None
    for _ in range(3):
        drag([(110, 130), (400, 250), (900, 350), (1140, 420)])
        released = released or time.monotonic()
        try:
            wait_for(lambda: changed() or not window_ids("Lumiscribe capture"), timeout=10, interval=0.02,
                     what="the overlay to read the area")
            break
        except AssertionError:
            continue
    text = wait_for(changed, timeout=60, interval=0.02, what="the instant copy on the clipboard")
    return time.monotonic() - released, text


class InstantFlow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.profile = Profile()
        cls.addClassCleanup(cls.profile.cleanup)
        # Lines of one size and even spacing: the layout reads them as one paragraph, the stand-in model (which takes a
        # short line standing alone for a heading) as a heading and a paragraph, so the two copies differ.
        cls.viewer = show_memo(cls.profile.root)
        cls.script = os.path.join(cls.profile.root, "llama-script.json")
        cls.log = os.path.join(cls.profile.root, "llama.log")
        cls.profile.env["LUMISCRIBE_FAKE_LLAMA_SCRIPT"] = cls.script
        cls.profile.env["LUMISCRIBE_FAKE_LLAMA_LOG"] = cls.log
        cls.write_script([])
        cls.app = cls.profile.start_ready_app(BINARY, FAKE_LLAMA)
        cls.users_copy = None

    @classmethod
    def tearDownClass(cls):
        if cls.users_copy is not None:
            stop(cls.users_copy)
        stop(cls.app)
        stop(cls.viewer)

    @classmethod
    def write_script(cls, runs):
        with open(cls.script, "w") as f:
            json.dump(runs, f)

    def rows(self):
        return rows_of(self.profile)

    def refinement(self):
        with sqlite3.connect(self.profile.database()) as conn:
            row = conn.execute("SELECT value FROM settings WHERE key = 'lastAutoCopy'").fetchone()
        return json.loads(row[0]) if row else None

    def test_1_the_instant_copy_comes_first_and_the_refined_copy_replaces_it_in_the_same_row(self):
        self.write_script([{"delay_ms": MODEL_DELAY_MS}])
        seconds, instant = capture_memo()
        # A figure, not a check: this machine may be busy, and the time includes Tesseract's.
        print(f"\nrelease to the instant copy on the clipboard: {seconds * 1000:.0f} ms", file=sys.stderr)

        rows = self.rows()
        self.assertEqual(len(rows), 1)
        capture_id, model_id, plain = rows[0]
        self.assertEqual(model_id, "layout", "the model had not answered yet")
        self.assertEqual(instant.strip(), plain.strip())
        for words in ("Harbour Notes", "ferry leaves at seven", "late afternoon"):
            self.assertIn(words, instant)
        wait_for(lambda: window_ids("Lumiscribe result"), timeout=30, what="the result panel")

        refined = wait_for(lambda: (lambda now: now if now != instant else None)(clipboard()),
                           timeout=90, interval=0.1, what="the refined copy on the clipboard")
        rows = self.rows()
        self.assertEqual([(row[0], row[1]) for row in rows], [(capture_id, "qwen3-4b-instruct-2507")],
                         "the same row was refined, no second timeline entry")
        self.assertEqual(refined.strip(), rows[0][2].strip())
        self.assertTrue(refined.startswith("Harbour Notes\n\n"), refined)
        self.assertEqual(" ".join(refined.split()), " ".join(instant.split()), "the same words, laid out anew")
        # The clipboard is written before the state is stored, so the state may lag a moment behind.
        wait_for(lambda: (self.refinement() or {}).get("refine") == "copied", timeout=30, what="the refinement state")

    def test_2_a_copy_the_user_made_meanwhile_stays_on_the_clipboard(self):
        self.write_script([{"delay_ms": MODEL_DELAY_MS}])
        earlier = len(self.rows())
        _, instant = capture_memo()
        first = self.rows()[-1]
        self.assertEqual(first[1], "layout")
        type(self).users_copy = hold_clipboard(USERS_TEXT)

        wait_for(lambda: self.rows()[-1][1] == "qwen3-4b-instruct-2507", timeout=90, what="the refined row")
        wait_for(lambda: (self.refinement() or {}).get("refine") == "kept", timeout=30, what="the refinement state")
        self.assertEqual(len(self.rows()), earlier + 1)
        self.assertEqual(self.rows()[-1][0], first[0])
        self.assertEqual(clipboard(), USERS_TEXT, "the user's copy survives the refinement")

        # The panel offers the refined copy: one key puts it on the clipboard.
        panel = wait_for(lambda: window_ids("Lumiscribe result"), timeout=30, what="the result panel")
        xdotool("windowfocus", "--sync", panel[0])
        xdotool("key", "--window", panel[0], "Return")
        refined = wait_for(lambda: (lambda now: now if now != USERS_TEXT else None)(clipboard()), timeout=30,
                           what="the refined copy from the panel")
        self.assertEqual(refined.strip(), self.rows()[-1][2].strip())
        self.assertNotEqual(refined, instant)


class BeforeTheModelIsDownloaded(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.profile = Profile()
        cls.addClassCleanup(cls.profile.cleanup)
        cls.viewer = show_memo(cls.profile.root)
        cls.log = os.path.join(cls.profile.root, "llama.log")
        cls.profile.env["LUMISCRIBE_LLAMA_BIN"] = FAKE_LLAMA
        cls.profile.env["LUMISCRIBE_FAKE_LLAMA_LOG"] = cls.log
        cls.profile.make_returning_user(BINARY)
        cls.app = subprocess.Popen([BINARY], env=cls.profile.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        stop(cls.app)
        stop(cls.viewer)

    def test_a_capture_is_laid_out_and_copied_without_the_model(self):
        _, text = capture_memo()
        wait_for(lambda: window_ids("Lumiscribe result"), timeout=30, what="the result panel")
        rows = rows_of(self.profile)
        self.assertEqual([row[1] for row in rows], ["layout"])
        self.assertEqual(text.strip(), rows[0][2].strip())
        self.assertIn("ferry leaves at seven", text)
        self.assertFalse(os.path.exists(self.log), "no model run was attempted")


if __name__ == "__main__":
    unittest.main(verbosity=2)
