"""A second start of the program asks the running one instead of running beside it: with
--capture it starts a capture there, with --collect a collect session, with no flag it shows the
main window. This is the way to a shortcut on desktops that give programs no global shortcuts
(the desktop's own shortcut runs `lumiscribe --capture`)."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Profile, end_processes_of, processes_of, wait_for, window_ids, xdotool  # noqa: E402

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")
FAKE_LLAMA = os.environ.get("LUMISCRIBE_FAKE_LLAMA", "fake-llama-completion")


class SingleInstance(unittest.TestCase):
    def setUp(self):
        self.profile = Profile()
        self.addCleanup(self.profile.cleanup)
        self.app = self.profile.start_ready_app(BINARY, FAKE_LLAMA)
        self.addCleanup(lambda: end_processes_of(self.profile.root))
        # The running program owns its name on the session bus once it has started.
        wait_for(self.owned, timeout=30, what="the running program on the session bus")

    def owned(self):
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:app.lumiscribe"],
                             capture_output=True, text=True)
        return "boolean true" in out.stdout

    def second_start(self, *flags):
        done = subprocess.run([BINARY, *flags], env=self.profile.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(processes_of(self.profile.root, {"lumiscribe"}), [self.app.pid],
                         "the second start must end, the first run on")

    def test_requests_reach_the_running_program(self):
        self.assertEqual(window_ids("Lumiscribe capture"), [])
        self.second_start("--capture")
        wait_for(lambda: window_ids("Lumiscribe capture"), what="the overlay of the running program")
        xdotool("key", "Escape")
        wait_for(lambda: not window_ids("Lumiscribe capture"), what="the overlay to close")

        self.second_start()
        wait_for(lambda: window_ids("Lumiscribe"), what="the main window")

        self.second_start("--collect")
        wait_for(lambda: window_ids("Lumiscribe Collect"), what="the collect window")
        self.assertIsNone(self.app.poll(), "the running program is still there")


if __name__ == "__main__":
    unittest.main(verbosity=2)
