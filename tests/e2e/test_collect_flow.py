"""A collect session, as a user makes it: the collect shortcut opens the collect window and the
overlay, three areas of text on the screen are dragged one after another, the last one is dragged
to the top of the list, and the session is copied as Markdown. The clipboard holds the three
areas in the new order and the timeline one stored session. Real program, real X server, real
Tesseract; the stand-in completion program answers the structuring requests."""

import json
import os
import sqlite3
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import (  # noqa: E402
    Profile, Session, clipboard, drag, geometry, pixel, show_image, stop, text_image, wait_for, window_ids, xdotool)

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")
FAKE_LLAMA = os.environ["LUMISCRIBE_FAKE_LLAMA"]

# Each area: its heading, its sentence, where its window is shown.
AREAS = [
    ("Alpha Harbour", "The ferry leaves at seven.", (40, 40)),
    ("Bravo Lanterns", "Bring two lanterns to the pier.", (40, 330)),
    ("Charlie Ropes", "Pack spare ropes in the boat.", (40, 620)),
]
SIZE = (760, 220)


class CollectFlow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Everything the test writes lives in the profile's folder, removed even when set-up fails.
        cls.profile = Profile()
        cls.addClassCleanup(cls.profile.cleanup)
        for n, (title, sentence, (x, y)) in enumerate(AREAS):
            image = os.path.join(cls.profile.root, f"area{n}.png")
            text_image(image, SIZE, [(44, 80, title), (30, 160, sentence)])
            cls.addClassCleanup(stop, show_image(image, x, y))
        cls.profile.env["LUMISCRIBE_LLAMA_BIN"] = FAKE_LLAMA
        cls.profile.install_test_model()
        cls.profile.make_returning_user(BINARY)
        cls.session = Session(BINARY, cls.profile)
        cls.addClassCleanup(cls.session.close)
        # The driver's main window goes out of the way of the text and of the collect window.
        cls.session.invoke("move_window", {"label": "main", "x": 900, "y": 600})

    def sessions(self):
        """Each stored row as (kind, the first line of each part)."""
        with sqlite3.connect(self.profile.database()) as conn:
            rows = conn.execute("SELECT kind, tree_json FROM captures ORDER BY id").fetchall()
        return [(kind, [part["blocks"][0]["lines"][0]["text"] for part in json.loads(tree)]) for kind, tree in rows]

    def stored_titles(self):
        rows = self.sessions()
        return rows[0][1] if len(rows) == 1 else None

    def collect_page(self):
        """Switches the driver to the collect window's page."""
        s = self.session
        for handle in s.handles():
            s.switch_to(handle)
            if s.execute("return location.hash;") == "#/collect":
                return
        raise AssertionError("no collect page")

    def on_screen(self, selector, index=0):
        """The screen point at the middle of an element of the collect page."""
        rect = self.session.execute(
            "const r = document.querySelectorAll(arguments[0])[arguments[1]].getBoundingClientRect();"
            "return [r.left + r.width / 2, r.top + r.height / 2];", selector, index)
        x, y = geometry(window_ids("Lumiscribe Collect")[0])[:2]
        return round(x + rect[0]), round(y + rect[1])

    def capture_area(self, n, open_keys):
        """Opens the overlay with the collect shortcut, drags over area n and waits for it in the session."""
        title, _, (x, y) = AREAS[n]
        paper = (x + SIZE[0] - 40, y + 30)
        deadline = time.monotonic() + 40
        while not window_ids("Lumiscribe capture"):
            self.assertLess(time.monotonic(), deadline, "the collect shortcut never opened the overlay")
            xdotool("key", open_keys)
            try:
                wait_for(lambda: window_ids("Lumiscribe capture"), timeout=3, what="the overlay")
            except AssertionError:
                continue
        # The overlay page is up once it dims the frozen screen: the white paper turns grey.
        wait_for(lambda: 60 < pixel(*paper)[0] < 230, timeout=20, what="the overlay page")
        drag([(x - 10, y - 10), (x + 300, y + 100), (x + SIZE[0] + 10, y + SIZE[1] + 10)])
        wait_for(lambda: not window_ids("Lumiscribe capture"), timeout=60, what="the overlay to close")
        expected = [area[0] for area in AREAS[: n + 1]]
        wait_for(lambda: self.stored_titles() == expected, timeout=20, what=f"{n + 1} areas stored")

    def test_three_areas_reordered_and_copied_as_markdown(self):
        self.capture_area(0, "ctrl+shift+alt+g")
        self.assertEqual(len(window_ids("Lumiscribe Collect")), 1, "the shortcut opened the collect window")
        self.capture_area(1, "ctrl+shift+alt+g")
        self.capture_area(2, "ctrl+shift+alt+g")
        self.assertEqual(len(window_ids("Lumiscribe Collect")), 1, "one collect window for the whole session")

        # The last area dragged to the top of the list with the pointer.
        self.collect_page()
        wait_for(lambda: self.session.execute("return document.querySelectorAll('.collect-area').length;") == 3,
                 what="three areas listed")
        (x, y), (_, top) = self.on_screen(".collect-area .area-number", 2), self.on_screen(".collect-area .area-number", 0)
        drag([(x, y), (x, y - 12), (x, (y + top) // 2), (x, top - 10), (x, top - 12)])
        order = [AREAS[2][0], AREAS[0][0], AREAS[1][0]]
        wait_for(lambda: self.stored_titles() == order, timeout=10, what="the new order stored")

        # Markdown, then Control+C: the keys go to the window under the pointer.
        xdotool("mousemove", *map(str, self.on_screen('[role=radio][data-value="markdown"]')))
        xdotool("click", "1")
        wait_for(lambda: self.session.execute(
            "return document.querySelector('[role=radio][aria-checked=true]').textContent;") == "Markdown",
            what="Markdown chosen")
        xdotool("key", "ctrl+c")
        text = wait_for(lambda: "Ropes" in clipboard() and clipboard(), timeout=10, what="the session on the clipboard")

        positions = [text.find(title) for title in order]
        self.assertNotIn(-1, positions, text)
        self.assertEqual(positions, sorted(positions), f"the areas in the new order: {text!r}")
        for title, sentence, _ in AREAS:
            self.assertRegex(text, rf"(?m)^#+ {title}$")
            self.assertIn(sentence, text)
        rows = self.sessions()
        self.assertEqual([kind for kind, _ in rows], ["session"], "one stored row, a session")
        with sqlite3.connect(self.profile.database()) as conn:
            self.assertEqual(conn.execute("SELECT format FROM captures").fetchone()[0], "markdown")


if __name__ == "__main__":
    unittest.main(verbosity=2)
