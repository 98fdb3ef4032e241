"""The main window of the real program over a timeline of hundreds of captures: search,
select several, copy them to the real clipboard, delete and undo, pin."""

import datetime
import json
import os
import sqlite3
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Profile, Session, wait_for  # noqa: E402

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")
FRUITS = ["apple", "banana", "cherry"]


def capture_row(n):
    text = f"Entry {n} about {FRUITS[n % 3]} crates"
    line = {"id": 0, "text": text, "raw": text, "box": {"x": 0.1, "y": 0.1, "w": 0.8, "h": 0.1}}
    words = len(text.split())
    # Recent enough that the start-up retention pass keeps them; a newer n is a newer capture.
    when = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(minutes=300 - n)
    created = when.strftime("%Y-%m-%dT%H:%M:%S.000Z")
    part = {
        "blocks": [{"type": "paragraph", "lines": [line]}],
        "meta": {"wordCount": words, "lineCount": 1, "blockCount": 1, "capturedAt": created, "os": "linux",
                 "modelId": "qwen3-4b-instruct-2507", "modelVersion": "q4_k_m-1"},
    }
    return (created, "plain", words, 1, 1, "linux", "qwen3-4b-instruct-2507", "q4_k_m-1", text,
            json.dumps([part], separators=(",", ":")))


def clipboard():
    out = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"], capture_output=True, timeout=10)
    return out.stdout.decode() if out.returncode == 0 else ""


class Timeline(unittest.TestCase):
    def setUp(self):
        self.profile = Profile()
        self.addCleanup(self.profile.cleanup)
        self.profile.make_returning_user(BINARY)
        with sqlite3.connect(self.profile.database()) as conn:
            conn.executemany(
                "INSERT INTO captures (created_at, format, word_count, line_count, block_count, os, model_id,"
                " model_version, plain_text, tree_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                [capture_row(n) for n in range(300)],
            )
        self.session = Session(BINARY, self.profile)
        self.addCleanup(self.session.close)

    def ids_shown(self):
        return self.session.execute(
            "return [...document.querySelectorAll('[role=option][data-id]')].map((e) => Number(e.dataset.id));")

    def press(self, *keys):
        """Key presses through WebDriver's action chain (modifier down, keys, modifier up)."""
        actions = [{"type": "keyDown", "value": k} for k in keys] + [{"type": "keyUp", "value": k} for k in reversed(keys)]
        self.session.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})

    def test_search_select_copy_delete_undo_and_pin(self):
        s = self.session
        wait_for(lambda: len(self.ids_shown()) > 50, timeout=30, what="the timeline")
        field = next(iter(s.call("POST", "/element", {"using": "css selector", "value": "input[type=search]"}).values()))
        s.call("POST", f"/element/{field}/value", {"text": "banana 10"})
        # Captures 10, 100..109 and 310.. do not exist; of those, banana ones are n % 3 == 1.
        expected = sorted(n + 1 for n in range(300) if n % 3 == 1 and "10" in str(n))
        wait_for(lambda: sorted(self.ids_shown()) == expected, timeout=10, what="the search result")

        first = next(iter(s.call("POST", "/element", {"using": "css selector", "value": "[role=option]"}).values()))
        s.call("POST", f"/element/{first}/click", {})
        self.press("\ue009", "a")  # Control+A selects every shown capture
        self.press("\ue009", "c")
        copied = wait_for(lambda: clipboard().count("banana") == len(expected) and clipboard(), timeout=10,
                          what="every selected capture on the clipboard")
        for n in expected:
            self.assertIn(f"Entry {n - 1} about banana crates", copied)

        with sqlite3.connect(self.profile.database()) as conn:
            before = conn.execute("SELECT * FROM captures ORDER BY id").fetchall()
        self.press("\ue017")  # Delete
        wait_for(lambda: self.ids_shown() == [], timeout=10, what="the deleted captures gone")
        with sqlite3.connect(self.profile.database()) as conn:
            self.assertEqual(conn.execute("SELECT count(*) FROM captures").fetchone()[0], 300 - len(expected))
        undo = wait_for(lambda: s.call("POST", "/elements", {"using": "xpath", "value": "//button[.='Undo']"}),
                        what="the Undo action")
        s.call("POST", f"/element/{next(iter(undo[0].values()))}/click", {})
        wait_for(lambda: sorted(self.ids_shown()) == expected, timeout=10, what="the captures back")
        with sqlite3.connect(self.profile.database()) as conn:
            self.assertEqual(conn.execute("SELECT * FROM captures ORDER BY id").fetchall(), before)

        # One capture selected shows its Pin button.
        first = next(iter(s.call("POST", "/element", {"using": "css selector", "value": "[role=option]"}).values()))
        s.call("POST", f"/element/{first}/click", {})
        pin = wait_for(lambda: s.call("POST", "/elements", {"using": "css selector", "value": "[aria-label='Pin']"}),
                       timeout=10, what="the Pin button")
        s.call("POST", f"/element/{next(iter(pin[0].values()))}/click", {})
        with sqlite3.connect(self.profile.database()) as conn:
            wait_for(lambda: conn.execute("SELECT count(*) FROM captures WHERE pinned = 1").fetchone()[0] == 1,
                     timeout=10, what="one pinned capture")


if __name__ == "__main__":
    unittest.main(verbosity=2)
