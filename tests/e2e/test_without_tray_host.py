"""Without a tray host on the session bus, as on GNOME without its tray extension, the tray icon
falls back to an XEmbed status icon and the program runs on: the capture shortcut opens the
overlay as anywhere else, and the program is still there half a minute after start, when the web
engine has long since done its first clean-ups."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Profile, end_processes_of, press_until_overlay, wait_for, window_ids, xdotool  # noqa: E402

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")
FAKE_LLAMA = os.environ["LUMISCRIBE_FAKE_LLAMA"]


class WithoutTrayHost(unittest.TestCase):
    def test_the_program_runs_and_captures_without_a_tray_host(self):
        profile = Profile()
        self.addCleanup(profile.cleanup)
        profile.env["LUMISCRIBE_LLAMA_BIN"] = FAKE_LLAMA
        profile.install_test_model()
        profile.make_returning_user(BINARY)
        # A session bus of its own, where no tray host's watcher is.
        started = time.monotonic()
        app = subprocess.Popen(["dbus-run-session", "--", BINARY], env=profile.env, stdout=subprocess.DEVNULL)
        # Cleanups run last first: every process of the profile ends, then the bus session is reaped.
        self.addCleanup(app.wait)
        self.addCleanup(lambda: end_processes_of(profile.root))

        press_until_overlay()
        self.assertIsNone(app.poll(), "the program ended")
        xdotool("key", "Escape")
        wait_for(lambda: not window_ids("Lumiscribe capture"), timeout=10, what="the overlay closed")
        while time.monotonic() - started < 30:
            self.assertIsNone(app.poll(), f"the program ended {time.monotonic() - started:.0f} s after start")
            time.sleep(0.5)


if __name__ == "__main__":
    unittest.main(verbosity=2)
