"""Captures made at once, as a user who drags the moment the frozen screen is there: the drag
started right after the shortcut selects exactly what was drawn, whether the overlay was ready
in advance or is still loading, and the result panel is never on the screen unpainted; the main
window shows the theme's paper, never black or a light flash, until its page paints.
Real program, real X server, real WebKitGTK; the stand-in completion program answers."""

import os
import sqlite3
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import (  # noqa: E402
    HARBOUR_NOTES, X, Profile, geometry, press_until_overlay, show_image, stop, text_image, wait_for, window_ids,
    xdotool)

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")
FAKE_LLAMA = os.environ["LUMISCRIBE_FAKE_LLAMA"]

AWAY = (1300, 500)  # inside every panel this test opens, clear of the text
PANEL_SIZE = (420, 540)


def accent(rgb, dark=False):
    """The copy button's fill: green and blue well above red; the dark theme's is lighter (its
    red above 40, the light theme's below)."""
    red, green, blue = rgb
    return green > red + 40 and blue > red + 40 and (red > 40) == dark


def frozen_paper(rgb):
    """The white paper of the frozen screen under the overlay's dim: grey, neither black nor white."""
    return max(rgb) - min(rgb) < 12 and 40 < min(rgb) and max(rgb) < 235


DARK_PAPER = (0x1C, 0x1C, 0x1E)
# The main window's sidebar once its page has painted.
SIDEBAR = {False: (0xF5, 0xF5, 0xF7), True: (0x16, 0x16, 0x18)}


def near(rgb, colour):
    """Within a few levels of `colour` in every channel."""
    return all(abs(c - p) <= 3 for c, p in zip(rgb, colour))


def paper(rgb, dark):
    """The panel's own paper colour under its first frame, or the frozen screen's white paper
    where the overlay shows it undimmed."""
    return min(rgb) > 250 or (dark and near(rgb, DARK_PAPER))


def runs(looks):
    """The looks as (colour, how many frames in a row), for a failure's message."""
    out = []
    for rgb in looks:
        if out and out[-1][0] == rgb:
            out[-1][1] += 1
        else:
            out.append([rgb, 1])
    return out


def first_frames(looks, dark=False):
    """Where the panel will be, from the moment it is mapped: the frozen screen or the panel's
    paper until its first frame is there, then the painted panel; never black in between."""
    painted = [accent(rgb, dark) for rgb in looks]
    return (looks and painted[-1] and all(painted[painted.index(True):])
            and all(frozen_paper(rgb) or paper(rgb, dark) for rgb in looks[:painted.index(True)]))


class InstantWindows(unittest.TestCase):
    DARK = False

    @classmethod
    def setUpClass(cls):
        # Everything the test writes lives in the profile's folder, removed even when set-up fails.
        cls.profile = Profile()
        cls.addClassCleanup(cls.profile.cleanup)
        if cls.DARK:
            cls.profile.env["GTK_THEME"] = "Adwaita:dark"
        image = os.path.join(cls.profile.root, "notes.png")
        # White paper under the selections and the panels too, so that the frozen screen there is not black.
        text_image(image, (1600, 800), HARBOUR_NOTES)
        cls.viewer = show_image(image, 120, 140)
        cls.addClassCleanup(stop, cls.viewer)
        cls.app = cls.profile.start_ready_app(BINARY, FAKE_LLAMA, settings=[("defaultFormat", "plain")])
        cls.addClassCleanup(stop, cls.app)
        cls.x = X()

    def capture_at_once(self, press, through, release):
        """Presses the shortcut, drags the moment the overlay is mapped, and watches the copy button's
        place from the moment the panel is mapped. Answers the panel's window and the looks."""
        x = self.x
        x.move(AWAY)
        before = x.window_under_pointer()
        x.keys("Control_L", "Shift_L", "g")
        overlay = wait_for(lambda: (w := x.window_under_pointer()) != before and w, timeout=20, interval=0.001,
                           what="the overlay mapped")
        x.move(press)
        x.button(True)
        x.move(through)
        time.sleep(0.02)
        x.move(release)
        x.button(False)
        x.move(AWAY)

        panel = wait_for(lambda: (w := x.window_under_pointer()) not in (overlay, before, 0) and w, timeout=60,
                         interval=0.001, what="the result panel mapped")
        # Where the copy button is when the panel stands 16 px right of the selection, level with its top.
        button = (release[0] + 16 + 24, press[1] + PANEL_SIZE[1] - 16 - 17)
        looks = []
        end = time.monotonic() + 0.3
        while time.monotonic() < end:
            looks.append(x.at(button))
            time.sleep(0.005)
        return panel, looks

    def test_a_drag_begun_at_once_selects_what_was_drawn_and_the_panel_appears_painted(self):
        # Once the shortcuts are registered and the program has settled, the overlay is ready in advance.
        press_until_overlay()
        xdotool("key", "Escape")
        wait_for(lambda: not window_ids("Lumiscribe capture"), timeout=10, what="overlay closed")
        time.sleep(4)

        # The press lands on the heading's corner; a press lost or taken late (at the first move) would
        # leave the heading out. The release stops above the list.
        panel, looks = self.capture_at_once(press=(110, 130), through=(600, 250), release=(1040, 315))
        self.assertTrue(first_frames(looks, self.DARK), f"the panel showed unpainted: {runs(looks)}")
        # Second, at once: the overlay used a moment ago is not replaced yet, so this one loads with the
        # drag already under way. Only the list this time.
        _, looks = self.capture_at_once(press=(110, 330), through=(600, 400), release=(1040, 480))
        self.assertTrue(first_frames(looks, self.DARK), f"the second panel showed unpainted: {runs(looks)}")

        with sqlite3.connect(self.profile.database()) as conn:
            texts = [row[0] for row in conn.execute("SELECT plain_text FROM captures ORDER BY id")]
        self.assertEqual(len(texts), 2, texts)
        first, second = texts
        for words in ("Harbour Notes", "ferry leaves at seven"):
            self.assertIn(words, first)
        for words in ("lanterns", "spare ropes"):
            self.assertNotIn(words, first)
            self.assertIn(words, second)
        for words in ("Harbour", "ferry"):
            self.assertNotIn(words, second)
        # One panel at a time, and it is the second capture's: its top is the second selection's.
        shown = window_ids("Lumiscribe result")
        self.assertEqual(len(shown), 1)
        self.assertEqual(geometry(shown[0])[:2], (1040 + 16, 330))
        self.assertNotEqual(str(panel), shown[0], "the first panel made way for the second")

    def test_a_held_drag_shows_at_once_and_stays_drawn_while_the_page_takes_over(self):
        # The shell draws the dim and the rectangle from the overlay's first frame; the page's own
        # frames replace that drawing a moment later. Sampled from the first drawn frame on, the
        # selection must never flicker: no undimmed screen outside it, no dim inside it.
        x = self.x
        x.move(AWAY)
        before = x.window_under_pointer()
        x.keys("Control_L", "Shift_L", "g")
        wait_for(lambda: x.window_under_pointer() != before, timeout=20, interval=0.001, what="the overlay mapped")
        x.move((300, 500))
        x.button(True)
        x.move((700, 720))
        outside, inside = (1500, 300), (500, 610)  # both on the paper, clear of the text and the pills

        def drawn(look):
            return frozen_paper(look[0]) and min(look[1]) > 245

        looks = []
        end = time.monotonic() + 10
        while time.monotonic() < end and not (looks and drawn(looks[-1])):
            looks.append((x.at(outside), x.at(inside)))
            time.sleep(0.005)
        self.assertTrue(looks and drawn(looks[-1]), f"the drag was never drawn: {runs(looks)}")
        after = []
        end = time.monotonic() + 1.5
        while time.monotonic() < end:
            after.append((x.at(outside), x.at(inside)))
            time.sleep(0.005)
        xdotool("key", "Escape")
        x.button(False)
        wait_for(lambda: not window_ids("Lumiscribe capture"), timeout=10, what="overlay closed")
        self.assertTrue(all(drawn(look) for look in after), f"the selection flickered: {runs(after)}")

    def test_the_main_window_shows_its_paper_until_its_page_paints(self):
        # Runs last in the class: the window stays open. It opens at (460, 200), 1000 x 680; the
        # points are clear of the panel the first test left on the screen.
        x = self.x
        sidebar, content = (560, 500), (960, 350)
        paper_colour = DARK_PAPER if self.DARK else (255, 255, 255)
        x.move(sidebar)
        before = x.window_under_pointer()
        # An X window's first moments show what was under it until its first draw.
        under = x.at(sidebar)
        second_start = subprocess.Popen([BINARY], env=self.profile.env, stdout=subprocess.DEVNULL)  # asks for "show"
        wait_for(lambda: x.window_under_pointer() != before, timeout=20, interval=0.001, what="the main window")
        looks = []
        end = time.monotonic() + 1.5
        while time.monotonic() < end:
            looks.append((x.at(sidebar), x.at(content)))
            time.sleep(0.005)
        self.assertEqual(second_start.wait(timeout=20), 0)
        at_sidebar = [look[0] for look in looks]
        painted = [near(rgb, SIDEBAR[self.DARK]) for rgb in at_sidebar]
        # The theme's paper until the page's first frame, then the page, for good: no black, and
        # in the dark theme no white, on any frame.
        self.assertTrue(painted[-1], f"the page never painted: {runs(at_sidebar)}")
        first = painted.index(True)
        drawn = next(n for n, rgb in enumerate(at_sidebar) if not near(rgb, under))
        self.assertTrue(all(painted[first:]) and all(near(rgb, paper_colour) for rgb in at_sidebar[drawn:first]),
                        f"the sidebar showed something else before or after the page: {runs(at_sidebar)}")
        self.assertTrue(all(near(look[1], paper_colour) for look in looks[drawn:]),
                        f"the content's paper changed: {runs([look[1] for look in looks])}")


class InstantWindowsDark(InstantWindows):
    """The same on a dark desktop theme: the panel's paper and page are dark from the first frame,
    never a light flash."""
    DARK = True


if __name__ == "__main__":
    unittest.main(verbosity=2)
