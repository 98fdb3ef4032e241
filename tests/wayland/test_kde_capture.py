"""The real program in a headless KDE Plasma session: the capture shortcut, bound through the
desktop portal, freezes the screen that the Screenshot portal hands over, and the dragged area's
text reaches the Wayland clipboard."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from harness import Profile, end_processes_of, wait_for  # noqa: E402
from kde_session import KdeSession  # noqa: E402

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")
FAKE_LLAMA = os.environ.get("LUMISCRIBE_FAKE_LLAMA", "fake-llama-completion")
PROBE = os.environ.get("LUMISCRIBE_WAYLAND_PROBE", "")
TEXT = "Wayland capture works"
SESSION_KEYS = ("WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE",
                "XDG_CURRENT_DESKTOP", "GDK_BACKEND")


class KdeCapture(unittest.TestCase):
    def setUp(self):
        self.session = KdeSession().__enter__()
        self.addCleanup(self.session.stop)
        self.profile = Profile()
        self.addCleanup(self.profile.cleanup)
        self.profile.env.pop("DISPLAY", None)
        self.profile.env.update({key: self.session.env[key] for key in SESSION_KEYS})

    def probe(self, *args):
        subprocess.run([PROBE, *args], env=self.session.env, check=True, timeout=30)

    def overlay_open(self):
        return "Lumiscribe capture" in self.session.window_captions()

    def clipboard(self):
        out = subprocess.run(["wl-paste", "--no-newline"], env=self.session.env, capture_output=True, text=True,
                             timeout=10)
        return out.stdout if out.returncode == 0 else ""

    def test_shortcut_freezes_the_screen_and_the_area_reaches_the_clipboard(self):
        image = os.path.join(self.profile.root, "text.png")
        subprocess.run(["convert", "-size", "1280x800", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "56",
                        "-fill", "black", "-annotate", "+200+300", TEXT, image], check=True)
        shown = self.session.spawn([PROBE, "show", image], stdout=subprocess.PIPE, text=True)
        self.assertEqual(shown.stdout.readline().strip(), "shown")

        app = self.profile.start_ready_app(BINARY, FAKE_LLAMA)
        self.addCleanup(lambda: end_processes_of(self.profile.root))
        # The engine page binds the shortcuts a moment after start: press until the overlay opens.
        deadline = time.monotonic() + 60
        while not self.overlay_open():
            self.assertLess(time.monotonic(), deadline, "the capture shortcut never opened the overlay")
            self.assertIsNone(app.poll(), "the program ended")
            self.probe("key", "ctrl+shift+g")
            try:
                wait_for(self.overlay_open, timeout=4, what="the overlay")
            except AssertionError:
                pass

        # The overlay shows the frozen screen dimmed: the white page reads grey now.
        shot = os.path.join(self.profile.root, "screen.png")
        wait_for(lambda: self.probe("screenshot", shot) or self.grey_at(shot, 100, 600), timeout=20,
                 what="the overlay's dimmed frozen screen")

        self.probe("drag", "180", "240", "1000", "340")
        text = wait_for(lambda: TEXT in self.clipboard() and self.clipboard(), timeout=60,
                        what="the capture on the clipboard")
        self.assertIn(TEXT, text)

    @staticmethod
    def grey_at(png, x, y):
        out = subprocess.run(["convert", png, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"], capture_output=True,
                             text=True, check=True).stdout
        red, green, blue = (int(float(v)) for v in out.splitlines()[1].split("(", 1)[1].split(")", 1)[0].split(",")[:3])
        return 150 <= red <= 200 and red == green == blue


if __name__ == "__main__":
    unittest.main(verbosity=2)
