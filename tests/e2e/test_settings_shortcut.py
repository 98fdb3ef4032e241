"""A capture shortcut changed in the settings screen of the real program: the new
combination freezes the screen, the old one no longer does."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Profile, Session, wait_for  # noqa: E402

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")


def visible(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True, text=True)
    return out.stdout.split()


def overlay_after(keys, timeout):
    subprocess.run(["xdotool", "key", keys], check=True)
    try:
        return wait_for(lambda: visible("Lumiscribe capture"), timeout=timeout, what="overlay")
    except AssertionError:
        return []


class SettingsShortcut(unittest.TestCase):
    def setUp(self):
        self.profile = Profile()
        self.addCleanup(self.profile.cleanup)
        self.profile.make_returning_user(BINARY)
        self.session = Session(BINARY, self.profile)
        self.addCleanup(self.session.close)

    def test_a_recorded_shortcut_replaces_the_old_one(self):
        s = self.session
        self.assertEqual(s.invoke("open_main", {"route": "settings"}), ["ok", None])
        button = wait_for(
            lambda: s.call("POST", "/elements", {"using": "css selector", "value": 'button[data-recorder="capture"]'}),
            timeout=30,
            what="the capture shortcut recorder",
        )[0]
        element = next(iter(button.values()))
        s.call("POST", f"/element/{element}/click", {})
        wait_for(lambda: s.execute("return document.querySelector('.recorder-button.is-recording') !== null"),
                 what="recording")
        # Real key events from the X server, so the page sees the physical key. Without a window
        # manager, keys go to the window under the pointer.
        main = visible("Lumiscribe")[0]
        subprocess.run(["xdotool", "mousemove", "--window", main, "500", "300"], check=True)
        subprocess.run(["xdotool", "key", "ctrl+shift+y"], check=True)
        wait_for(
            lambda: s.execute("return document.querySelector('button[data-recorder=\"capture\"]')"
                              ".getAttribute('aria-label')") or "",
            what="the recorder showing the saved shortcut",
        )
        label = s.execute("return document.querySelector('button[data-recorder=\"capture\"]').getAttribute('aria-label')")
        self.assertIn("Control+Shift+Y", label)
        time.sleep(0.5)

        self.assertTrue(overlay_after("ctrl+shift+y", 10), "the new shortcut opens the overlay")
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        wait_for(lambda: not visible("Lumiscribe capture"), timeout=10, what="overlay closed")
        self.assertFalse(overlay_after("ctrl+shift+g", 3), "the old shortcut no longer fires")


if __name__ == "__main__":
    unittest.main(verbosity=2)
