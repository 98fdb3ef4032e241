"""A capture structured by the real completion program that the build placed beside the
program, with a tiny real model: whatever the model answers, the capture ends in a stored
capture with its result panel, or in the overlay's "Couldn't lay this out" card with nothing
stored. It never hangs and leaves no work file behind."""

import os
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Profile, Session, WebDriverError, wait_for  # noqa: E402

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")


def visible(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True,
                         text=True)
    return out.stdout.split()


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def files_under(folder):
    return [os.path.join(d, f) for d, _, names in os.walk(folder) for f in names]


class CaptureWithTheRealModel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="capture-real-model-")
        cls.image = os.path.join(cls.tmp, "notes.png")
        subprocess.run(
            ["convert", "-size", "800x260", "xc:white", "-font", "DejaVu-Sans", "-fill", "black",
             "-pointsize", "40", "-annotate", "+30+70", "Harbour Notes",
             "-pointsize", "28", "-annotate", "+30+150", "The ferry leaves at seven.",
             "-annotate", "+30+210", "- bring lanterns", cls.image],
            check=True,
        )
        cls.viewer = subprocess.Popen(["display", "-geometry", "+100+120", cls.image])
        cls.profile = Profile()
        env = cls.profile.env
        # The companion program beside the executable, as a user runs it.
        env.pop("LUMISCRIBE_LLAMA_BIN", None)
        env["LUMISCRIBE_LLAMA_THREADS"] = "1"  # the test machine's cores are shared
        cls.profile.install_tiny_model()
        # The model decides the structure before anything is stored, so the run below is the real one.
        cls.profile.make_returning_user(BINARY, settings=[("structure", "model")])
        cls.session = Session(BINARY, cls.profile)
        cls.session.invoke("move_window", {"label": "main", "x": 1100, "y": 600})
        wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "notes.png"], capture_output=True).stdout,
                 what="the text window")

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.viewer.kill()
        cls.viewer.wait()
        cls.profile.cleanup()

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
        wait_for(lambda: visible("Lumiscribe capture"), what="the overlay")
        time.sleep(1.5)  # the overlay page loads its screenshot
        xdotool("mousemove", "90", "110")
        xdotool("mousedown", "1")
        for x, y in ((300, 200), (700, 330), (920, 400)):
            xdotool("mousemove", str(x), str(y))
            time.sleep(0.05)
        xdotool("mouseup", "1")

        def ended():
            if visible("Lumiscribe result"):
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
