"""The whole capture, as a user makes it: the shortcut freezes the screen, a drag selects
text, and structured text lands on the clipboard, in the timeline and in the result panel.
Real program, real X server, real Tesseract; the stand-in completion program answers."""

import os
import sqlite3
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import (  # noqa: E402
    HARBOUR_NOTES, Profile, clipboard, drag, geometry, press_until_overlay, pixel, show_image, stop, text_image,
    wait_for, window_ids, xdotool)

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")
FAKE_LLAMA = os.environ["LUMISCRIBE_FAKE_LLAMA"]


PAPER = (1000, 150)  # white paper of the text window
DESKTOP = (1800, 1000)  # the bare, black desktop


class CaptureFlow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Everything the test writes lives in the profile's folder, removed even when set-up fails.
        cls.profile = Profile()
        cls.addClassCleanup(cls.profile.cleanup)
        cls.image = os.path.join(cls.profile.root, "notes.png")
        text_image(cls.image, (900, 330), HARBOUR_NOTES)
        cls.viewer = show_image(cls.image, 120, 140)
        # A returning user who copies rich text, which puts HTML and its plain twin on the clipboard.
        cls.app = cls.profile.start_ready_app(BINARY, FAKE_LLAMA, settings=[("defaultFormat", "rich")])

    @classmethod
    def tearDownClass(cls):
        stop(cls.app)
        stop(cls.viewer)

    def test_shortcut_drag_and_the_structured_text_is_on_the_clipboard(self):
        # The pointer at the drag's start, as a user's is, and off the desktop pixel checked below: the
        # overlay's guides cross at the pointer.
        xdotool("mousemove", "110", "130")
        overlay = press_until_overlay()
        self.assertEqual(geometry(overlay[0]), (0, 0, 1920, 1080))
        # The native side paints the frozen screen and the page dims it from above: the white paper turns grey,
        # while the black desktop stays black (a page that covered the frozen screen would lighten it).
        wait_for(lambda: 60 < pixel(*PAPER)[0] < 230, timeout=20, what="the overlay page drawn over the frozen screen")
        self.assertEqual(pixel(*DESKTOP), (0, 0, 0))
        drag([(110, 130), (300, 250), (700, 400), (1040, 480)])

        panel = wait_for(lambda: window_ids("Lumiscribe result"), timeout=60, what="the result panel")
        text = wait_for(lambda: clipboard("UTF8_STRING"), timeout=10, what="text on the clipboard")
        for words in ("Harbour Notes", "ferry leaves at seven", "lanterns", "spare ropes"):
            self.assertIn(words, text)
        html = clipboard("text/html")
        self.assertRegex(html, r"<h\d>Harbour Notes</h\d>")
        self.assertIn("<li>bring lanterns</li>", html)

        db = self.profile.database()
        with sqlite3.connect(db) as conn:
            rows = conn.execute("SELECT kind, plain_text, format FROM captures").fetchall()
        self.assertEqual(len(rows), 1)
        self.assertEqual(rows[0][0], "capture")
        self.assertIn("lanterns", rows[0][1])
        self.assertEqual(rows[0][2], "rich")

        # Beside the selection (which ends at x 1040): 16 px to its right.
        x, y, w, h = geometry(panel[0])
        self.assertEqual((x, w, h), (1040 + 16, 420, 540))
        self.assertFalse(window_ids("Lumiscribe capture"), "the overlay closed when the panel opened")

        # Escape closes a fresh overlay without storing anything.
        press_until_overlay()
        time.sleep(1.0)
        xdotool("key", "Escape")
        wait_for(lambda: not window_ids("Lumiscribe capture"), timeout=10, what="overlay closed by Escape")
        with sqlite3.connect(db) as conn:
            self.assertEqual(conn.execute("SELECT count(*) FROM captures").fetchone()[0], 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
