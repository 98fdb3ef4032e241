"""The whole capture, as a user makes it: the shortcut freezes the screen, a drag selects
text, and structured text lands on the clipboard, in the timeline and in the result panel.
Real program, real X server, real Tesseract; the stand-in completion program answers."""

import os
import sqlite3
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Profile, wait_for  # noqa: E402

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")
FAKE_LLAMA = os.environ["LUMISCRIBE_FAKE_LLAMA"]


def window_ids(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True, text=True)
    return out.stdout.split()


def geometry(wid):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def clipboard(target):
    out = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target], capture_output=True, timeout=10)
    return out.stdout.decode("utf-8", errors="replace") if out.returncode == 0 else ""


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


class CaptureFlow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Everything the test writes lives in the profile's folder, removed even when set-up fails.
        cls.profile = Profile()
        cls.addClassCleanup(cls.profile.cleanup)
        cls.image = os.path.join(cls.profile.root, "notes.png")
        subprocess.run(
            ["convert", "-size", "900x330", "xc:white", "-font", "DejaVu-Sans", "-fill", "black",
             "-pointsize", "44", "-annotate", "+30+70", "Harbour Notes",
             "-pointsize", "30", "-annotate", "+30+150", "The ferry leaves at seven sharp.",
             "-annotate", "+30+220", "- bring lanterns", "-annotate", "+30+280", "- pack spare ropes", cls.image],
            check=True,
        )
        cls.viewer = subprocess.Popen(["display", "-geometry", "+120+140", cls.image])
        env = cls.profile.env
        env["LUMISCRIBE_LLAMA_BIN"] = FAKE_LLAMA
        cls.profile.install_test_model()
        # A returning user (nothing opens over the text at start) who copies rich text, which
        # puts HTML and its plain twin on the clipboard.
        cls.profile.make_returning_user(BINARY, settings=[("defaultFormat", "rich")])
        cls.app = subprocess.Popen([BINARY], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "notes.png"], capture_output=True).stdout,
                 what="the text window")

    @classmethod
    def tearDownClass(cls):
        cls.app.kill()
        cls.app.wait()
        cls.viewer.kill()
        cls.viewer.wait()

    def press_until_overlay(self):
        def attempt():
            xdotool("key", "ctrl+shift+g")
            return wait_for(lambda: window_ids("Lumiscribe capture"), timeout=3, what="overlay")

        deadline = time.monotonic() + 40
        while time.monotonic() < deadline:
            try:
                return attempt()
            except AssertionError:
                continue  # the engine page may not have registered the shortcuts yet
        self.fail("the capture shortcut never opened the overlay")

    def test_shortcut_drag_and_the_structured_text_is_on_the_clipboard(self):
        overlay = self.press_until_overlay()
        self.assertEqual(geometry(overlay[0]), (0, 0, 1920, 1080))
        time.sleep(1.5)  # the overlay page loads its screenshot
        xdotool("mousemove", "110", "130")
        xdotool("mousedown", "1")
        for x, y in ((300, 250), (700, 400), (1040, 480)):
            xdotool("mousemove", str(x), str(y))
            time.sleep(0.05)
        xdotool("mouseup", "1")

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
        self.press_until_overlay()
        time.sleep(1.0)
        xdotool("key", "Escape")
        wait_for(lambda: not window_ids("Lumiscribe capture"), timeout=10, what="overlay closed by Escape")
        with sqlite3.connect(db) as conn:
            self.assertEqual(conn.execute("SELECT count(*) FROM captures").fetchone()[0], 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
