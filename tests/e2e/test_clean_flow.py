"""A capture with cleaners chosen, as a user makes it: text on the screen that holds an e-mail
address, an IP address and an access key is captured with "Hide secrets" and "Hide personal
details" switched on. Only the cleaned text may reach the clipboard, and the stored row keeps the
original beside it. Real program, real X server, real Tesseract; the stand-in completion program
answers the structuring and finding requests (it finds nothing the rules have not)."""

import json
import os
import sqlite3
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import (  # noqa: E402
    Profile, clipboard, drag, press_until_overlay, pixel, show_image, stop, text_image, wait_for, window_ids)

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")
FAKE_LLAMA = os.environ["LUMISCRIBE_FAKE_LLAMA"]

EMAIL = "ada.lovelace@example.com"
ADDRESS = "192.168.40.17"
KEY = "AKIAQ7VT2MX9PL4WR8NB"
BLANKS = {EMAIL: "[email]", ADDRESS: "[IP address]", KEY: "[API key]"}


def line_texts(parts):
    return " ".join(line["text"] for part in parts for block in part["blocks"] for line in block["lines"])


def blanked(text):
    """The text with each value swapped for its labelled blank and nothing else changed."""
    for value, blank in BLANKS.items():
        text = text.replace(value, blank)
    return text


class CleanFlow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Everything the test writes lives in the profile's folder, removed even when set-up fails.
        cls.profile = Profile()
        cls.addClassCleanup(cls.profile.cleanup)
        image = os.path.join(cls.profile.root, "access.png")
        text_image(image, (1100, 330), [
            (44, 70, "Access notes"),
            (30, 150, f"Write to {EMAIL} before noon."),
            (30, 220, f"The queue runs on {ADDRESS} today."),
            (30, 290, f"Deploy key {KEY} stays private."),
        ])
        cls.viewer = show_image(image, 120, 140)
        cls.addClassCleanup(stop, cls.viewer)
        cls.log = os.path.join(cls.profile.root, "llama.log")
        cls.profile.env["LUMISCRIBE_FAKE_LLAMA_LOG"] = cls.log
        cls.app = cls.profile.start_ready_app(BINARY, FAKE_LLAMA, settings=[("cleaners", "secrets,personal")])
        cls.addClassCleanup(stop, cls.app)

    def requests(self):
        """The kinds of the model requests made so far, in order."""
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(json.loads(line)["schema"])["required"][0] for line in f if line.strip()]

    def test_only_the_cleaned_text_reaches_the_clipboard_and_the_row_keeps_both(self):
        press_until_overlay()
        # The overlay page is up once it dims the frozen screen: the white paper turns grey.
        wait_for(lambda: 60 < pixel(600, 300)[0] < 230, timeout=20, what="the overlay page")
        drag([(110, 130), (400, 250), (900, 400), (1240, 480)])
        wait_for(lambda: window_ids("Lumiscribe result"), timeout=60, what="the result panel")

        # Whatever the clipboard holds at any moment must be free of the values.
        def cleaned_on_clipboard():
            text = clipboard()
            for value in BLANKS:
                self.assertNotIn(value, text, "a hidden value reached the clipboard")
            return text

        copied = wait_for(cleaned_on_clipboard, timeout=60, interval=0.05, what="the cleaned text on the clipboard")
        # The structuring request, then one secrets and two personal-details finding requests.
        self.assertEqual(self.requests(), ["blocks", "found", "found", "found"])

        with sqlite3.connect(self.profile.database()) as conn:
            rows = conn.execute("SELECT plain_text, tree_json, clean_json FROM captures").fetchall()
        self.assertEqual(len(rows), 1)
        plain, tree_json, clean_json = rows[0]
        self.assertIsNotNone(clean_json, "the cleaned version was stored")
        for value in BLANKS:
            self.assertIn(value, plain, "the original keeps every value")
            self.assertNotIn(value, clean_json, "the cleaned version holds no hidden value")

        # Every other word is kept: the cleaned text is the original with each value swapped for its blank.
        self.assertEqual(copied.strip(), blanked(plain).strip())
        cleaned = json.loads(clean_json)
        self.assertEqual(line_texts(cleaned["parts"]), blanked(line_texts(json.loads(tree_json))))
        self.assertEqual(cleaned["cleaners"], ["secrets", "personal"])
        self.assertEqual(cleaned["report"]["replaced"], {"API key": 1, "IP address": 1, "email": 1})


if __name__ == "__main__":
    unittest.main(verbosity=2)
