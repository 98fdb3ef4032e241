"""The real program in a headless KDE Plasma session: the capture shortcut, bound through the
desktop portal, freezes the screen that the Screenshot portal hands over, and the dragged area's
text reaches the Wayland clipboard. Where the portal gives no global shortcuts, the command the
desktop's own shortcut runs does the same."""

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
    def start_session(self, portals="kde"):
        self.session = KdeSession(portals).__enter__()
        self.addCleanup(self.session.stop)
        self.profile = Profile()
        self.addCleanup(self.profile.cleanup)
        self.profile.env.pop("DISPLAY", None)
        self.profile.env.update({key: self.session.env[key] for key in SESSION_KEYS})
        if portals != "kde":
            # GNOME's keyboard settings in the profile, never the user's own.
            self.profile.env["GSETTINGS_BACKEND"] = "keyfile"

    def wait_in_session(self, predicate, timeout, what):
        """wait_for, with the ends of the session's logs in the failure (the program's own output
        goes to the test's)."""
        try:
            return wait_for(predicate, timeout=timeout, what=what)
        except AssertionError as failure:
            raise AssertionError(f"{failure}; captions now: {self.session.window_captions()}"
                                 + self.session.logs()) from None

    def alive(self, app):
        self.assertIsNone(app.poll(), "the running program ended")
        return True

    def probe(self, *args):
        subprocess.run([PROBE, *args], env=self.session.env, check=True, timeout=30)

    def overlay_open(self):
        return "Lumiscribe capture" in self.session.window_captions()

    def clipboard(self):
        out = subprocess.run(["wl-paste", "--no-newline"], env=self.session.env, capture_output=True, text=True,
                             timeout=10)
        return out.stdout if out.returncode == 0 else ""

    def show_text(self):
        image = os.path.join(self.profile.root, "text.png")
        subprocess.run(["convert", "-size", "1280x800", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "56",
                        "-fill", "black", "-annotate", "+200+300", TEXT, image], check=True)
        shown = self.session.spawn([PROBE, "show", image], stdout=subprocess.PIPE, text=True)
        self.assertEqual(shown.stdout.readline().strip(), "shown")

    def start_app(self):
        app = self.profile.start_ready_app(BINARY, FAKE_LLAMA)
        self.addCleanup(lambda: end_processes_of(self.profile.root))
        return app

    def drag_reaches_the_clipboard(self):
        # The overlay shows the frozen screen dimmed: the white page reads grey now.
        shot = os.path.join(self.profile.root, "screen.png")
        self.wait_in_session(lambda: self.probe("screenshot", shot) or self.grey_at(shot, 100, 600), timeout=20,
                             what="the overlay's dimmed frozen screen")
        self.probe("drag", "180", "240", "1000", "340")
        text = self.wait_in_session(lambda: TEXT in self.clipboard() and self.clipboard(), timeout=60,
                                    what="the capture on the clipboard")
        self.assertIn(TEXT, text)

    def test_shortcut_freezes_the_screen_and_the_area_reaches_the_clipboard(self):
        self.start_session()
        self.show_text()
        app = self.start_app()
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
        self.drag_reaches_the_clipboard()

    def test_without_global_shortcuts_the_desktops_command_starts_the_capture(self):
        # GNOME 43's portal: screenshots, no global shortcuts. The user has added our shortcuts to
        # GNOME's settings (as the settings screen does), so the program starts without complaint.
        self.start_session("screenshot")
        base = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/lumiscribe-"
        gsettings = ["gsettings", "set"]
        listed = [base + "capture/", base + "collect/"]
        for action in ("capture", "collect"):
            entry = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:" + base + action + "/"
            subprocess.run(gsettings + [entry, "command", f"{BINARY} --{action}"], env=self.profile.env, check=True)
            subprocess.run(gsettings + [entry, "binding", "<Control><Shift>g" if action == "capture" else ""],
                           env=self.profile.env, check=True)
        subprocess.run(gsettings + ["org.gnome.settings-daemon.plugins.media-keys", "custom-keybindings", str(listed)],
                       env=self.profile.env, check=True)
        self.show_text()
        app = self.start_app()

        # What GNOME runs on the key press, once the program runs.
        self.wait_in_session(lambda: self.session.has_name("app.lumiscribe"), timeout=30,
                 what="the running program on the session bus")
        second = subprocess.run([BINARY, "--capture"], env=self.profile.env, capture_output=True, text=True,
                                timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.wait_in_session(lambda: self.alive(app) and self.overlay_open(), timeout=30,
                             what="the overlay of the running program")
        self.drag_reaches_the_clipboard()

    @staticmethod
    def grey_at(png, x, y):
        out = subprocess.run(["convert", png, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"], capture_output=True,
                             text=True, check=True).stdout
        red, green, blue = (int(float(v)) for v in out.splitlines()[1].split("(", 1)[1].split(")", 1)[0].split(",")[:3])
        return 150 <= red <= 200 and red == green == blue


if __name__ == "__main__":
    unittest.main(verbosity=2)
