"""A capture structured by the real completion program that the build placed beside the
program, with a tiny real model: whatever the model answers, the capture ends in a stored
capture with its result panel, or in the overlay's "Couldn't lay this out" card with nothing
stored. It never hangs and leaves no work file behind."""

import os
import sqlite3
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import (  # noqa: E402
    Profile, Session, WebDriverError, drag, show_image, stop, text_image, wait_for, window_ids)

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")


def files_under(folder):
    return [os.path.join(d, f) for d, _, names in os.walk(folder) for f in names]


class CaptureWithTheRealModel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Everything the test writes lives in the profile's folder, removed even when set-up fails.
        cls.profile = Profile()
        cls.addClassCleanup(cls.profile.cleanup)
        image = os.path.join(cls.profile.root, "notes.png")
        text_image(image, (800, 260), [
            (40, 70, "Harbour Notes"),
            (28, 150, "The ferry leaves at seven."),
            (28, 210, "- bring lanterns"),
        ])
        cls.addClassCleanup(stop, show_image(image, 100, 120))
        env = cls.profile.env
        # The companion program beside the executable, as a user runs it.
        env.pop("LUMISCRIBE_LLAMA_BIN", None)
        env["LUMISCRIBE_LLAMA_THREADS"] = "1"  # the test machine's cores are shared
        cls.profile.install_tiny_model()
        # The model decides the structure before anything is stored, so the run below is the real one.
        cls.profile.make_returning_user(BINARY, settings=[("structure", "model")])
        cls.session = Session(BINARY, cls.profile)
        cls.addClassCleanup(cls.session.close)
        cls.session.invoke("move_window", {"label": "main", "x": 1100, "y": 600})

    def overlay_text(self):
        """The text of the overlay's page, or None when no overlay page is open."""
        s = self.session
        for handle in s.handles():
            try:
                s.switch_to(handle)
                page = s.execute("return [location.hash, document.body ? document.body.innerText : ''];")
            except WebDriverError:
                continue  # a window that closed since the list was taken

            if "overlay" in page[0]:
                return page[1]
        return None

    def test_a_capture_ends_stored_or_with_the_layout_card_and_nothing_left_behind(self):
        main = self.session.handles()[0]
        self.assertEqual(self.session.invoke("start_capture", {"mode": "single"}), ["ok", None])
        wait_for(lambda: window_ids("Lumiscribe capture"), what="the overlay")
        time.sleep(1.5)  # the overlay page loads its screenshot
        drag([(90, 110), (300, 200), (700, 330), (920, 400)])

        def ended():
            if window_ids("Lumiscribe result"):
                return "stored"
            text = self.overlay_text()
            if text and "Couldn't lay this out" in text:
                return "card"
            if text and "Couldn't" in text:
                return "other card: " + text
            return None

        # Two model runs at most, each bounded by the runner's time limit.
        outcome = wait_for(ended, timeout=400, interval=1.0, what="the capture to end")
        self.session.switch_to(main)
        with sqlite3.connect(self.profile.database()) as conn:
            stored = conn.execute("SELECT count(*) FROM captures").fetchone()[0]
        if outcome == "stored":
            self.assertEqual(stored, 1)
        else:
            self.assertEqual(outcome, "card")
            self.assertEqual(stored, 0, "a capture that could not be structured stores nothing")
        self.assertEqual(files_under(self.profile.path("cache", "llama")), [], "no work file is left")
        states = files_under(self.profile.path("cache", "prompt-states"))
        self.assertEqual([os.path.splitext(p)[1] for p in states], [".state"], "the prompt's start was kept")


if __name__ == "__main__":
    unittest.main(verbosity=2)
