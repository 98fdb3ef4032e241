"""A hundred captures in one run of the real program, the model deciding each one's structure,
with mixed outcomes: stored, no text, a model that fails, dies or runs past its time limit, Escape
while selecting, while recognising and while the model runs. Afterwards there is one stored
capture per success and none for anything else, no work file in the cache and no recogniser or
model process left. The stand-in completion program fails on cue; recognition is the real
Tesseract, behind a wrapper that waits a few seconds first when the test asks it to."""

import json
import os
import random
import sqlite3
import stat
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import (  # noqa: E402
    HARBOUR_NOTES, Profile, Session, processes_of, show_image, stop, text_image, wait_for, window_ids, xdotool)

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")
FAKE_LLAMA = os.environ["LUMISCRIBE_FAKE_LLAMA"]
CAPTURES = 100
TIME_LIMIT_S = 3  # a model run's limit, past the 2 s run that Escape interrupts

TEXT = [(110, 130), (500, 300), (1040, 480)]  # a drag over the text window
BLANK = [(200, 700), (500, 850), (800, 1000)]  # a drag over the bare desktop
# Each outcome: how often, where to drag (None: no drag), and the model's scripted runs.
OUTCOMES = {
    "stored": (30, TEXT, []),
    "no text": (15, BLANK, []),
    "model fails": (15, TEXT, [{"exit": 1, "stderr": "out of memory"}] * 2),
    "model dies": (10, TEXT, [{"signal": 9}] * 2),
    "model times out": (5, TEXT, [{"delay_ms": 60000, "sleeper": True}] * 2),
    "escape while selecting": (10, None, []),
    "escape while the model runs": (10, TEXT, [{"delay_ms": 2000, "sleeper": True}]),
    "escape while recognising": (5, TEXT, []),
}

# Recognition as the program runs it, made slow on cue: each run is logged, and while the flag
# file exists it waits before handing over to the real Tesseract.
SLOW_TESSERACT = """#!/bin/sh
echo run >> "$LUMISCRIBE_TEST_OCR_LOG"
if [ -e "$LUMISCRIBE_TEST_SLOW_OCR" ]; then sleep 2; fi
exec tesseract "$@"
"""


class HundredCaptures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.profile = Profile()
        cls.addClassCleanup(cls.profile.cleanup)
        image = os.path.join(cls.profile.root, "notes.png")
        text_image(image, (900, 330), HARBOUR_NOTES[:3])
        cls.viewer = show_image(image, 120, 140)
        cls.addClassCleanup(stop, cls.viewer)
        cls.script = os.path.join(cls.profile.root, "llama-script.json")
        cls.log = os.path.join(cls.profile.root, "llama-log.jsonl")
        cls.ocr_log = os.path.join(cls.profile.root, "ocr-log")
        cls.slow_ocr = os.path.join(cls.profile.root, "slow-ocr")
        tesseract = os.path.join(cls.profile.root, "bin", "tesseract")
        os.makedirs(os.path.dirname(tesseract))
        with open(tesseract, "w") as f:
            f.write(SLOW_TESSERACT)
        os.chmod(tesseract, stat.S_IRWXU)
        env = cls.profile.env
        env.update(LUMISCRIBE_LLAMA_BIN=FAKE_LLAMA, LUMISCRIBE_FAKE_LLAMA_SCRIPT=cls.script,
                   LUMISCRIBE_FAKE_LLAMA_LOG=cls.log, LUMISCRIBE_TESSERACT=tesseract,
                   LUMISCRIBE_TEST_OCR_LOG=cls.ocr_log, LUMISCRIBE_TEST_SLOW_OCR=cls.slow_ocr,
                   LUMISCRIBE_LLAMA_TIME_LIMIT=str(TIME_LIMIT_S))
        cls.profile.install_test_model()
        # The model decides each capture's structure, so a model that fails leaves nothing stored.
        cls.profile.make_returning_user(BINARY, settings=[("structure", "model")])
        cls.session = Session(BINARY, cls.profile)
        cls.addClassCleanup(cls.session.close)
        cls.main = cls.session.handles()[0]
        cls.session.invoke("move_window", {"label": "main", "x": 1300, "y": 100})

    @staticmethod
    def runs_logged(log):
        """How many runs a log of one line per run holds (none before the first)."""
        try:
            with open(log) as f:
                return sum(1 for _ in f)
        except FileNotFoundError:
            return 0

    def model_runs(self):
        return self.runs_logged(self.log)

    def ocr_runs(self):
        return self.runs_logged(self.ocr_log)

    def overlay_phase(self):
        """The overlay page's phase ("select", "working", "error"...), or None without one."""
        s = self.session
        for handle in s.handles():
            if handle == self.main:
                continue
            s.switch_to(handle)
            phase = s.execute("const o = document.querySelector('.overlay[data-phase]');"
                              "return location.hash.includes('overlay') && o ? o.dataset.phase : null;")
            if phase:
                return phase
        return None

    def stored(self):
        with sqlite3.connect(self.profile.database()) as conn:
            return conn.execute("SELECT count(*) FROM captures").fetchone()[0]

    def escape_and_wait_closed(self):
        # The key goes to the focused window; without a window manager a window mapped meanwhile
        # (a prepared one) can hold the focus, and the key would test nothing.
        for window in window_ids("Lumiscribe capture"):
            xdotool("windowfocus", "--sync", window)
        xdotool("key", "Escape")
        wait_for(lambda: not window_ids("Lumiscribe capture"), timeout=15, what="the overlay closed")

    def capture(self, outcome, successes):
        s = self.session
        _, drag, runs = OUTCOMES[outcome]
        with open(self.script, "w") as f:
            json.dump(runs, f)
        s.switch_to(self.main)
        self.assertEqual(s.invoke("start_capture", {"mode": "single"}), ["ok", None])
        wait_for(lambda: self.overlay_phase() == "select", timeout=30, what="the overlay selecting")
        if drag is None:
            self.escape_and_wait_closed()
            return
        before = self.model_runs()
        recognised = self.ocr_runs()
        if outcome == "escape while recognising":
            open(self.slow_ocr, "w").close()
        xdotool("mousemove", *map(str, drag[0]))
        xdotool("mousedown", "1")
        for x, y in drag[1:]:
            xdotool("mousemove", str(x), str(y))
        xdotool("mouseup", "1")
        if outcome == "stored":
            wait_for(lambda: self.stored() == successes + 1, timeout=60, what="the stored capture")
            wait_for(lambda: not window_ids("Lumiscribe capture"), timeout=15, what="the overlay closed")
        elif outcome == "escape while the model runs":
            wait_for(lambda: self.model_runs() > before, timeout=60, what="the model running")
            self.escape_and_wait_closed()
        elif outcome == "escape while recognising":
            wait_for(lambda: self.ocr_runs() > recognised, timeout=60, what="the recogniser running")
            self.escape_and_wait_closed()
            os.remove(self.slow_ocr)
            # Recognition ends after the overlay has gone; what it read is dropped, the model never asked.
            wait_for(lambda: not processes_of(self.profile.root, {"tesseract", "sleep"}), timeout=30,
                     what="the recogniser ended")
            self.assertEqual(self.model_runs(), before)
        else:
            wait_for(lambda: self.overlay_phase() == "error", timeout=60, what="the error card")
            self.escape_and_wait_closed()

    def test_mixed_outcomes_leave_one_row_per_success_and_nothing_else(self):
        seed = random.randrange(1 << 30)
        plan = [name for name, (count, _, _) in OUTCOMES.items() for _ in range(count)]
        self.assertEqual(len(plan), CAPTURES)
        random.Random(seed).shuffle(plan)
        started = time.monotonic()
        successes = 0
        for i, outcome in enumerate(plan):
            with self.subTest(capture=i, outcome=outcome, seed=seed):
                self.capture(outcome, successes)
            successes += outcome == "stored"
            self.assertEqual(self.stored(), successes, f"after capture {i} ({outcome}), seed {seed}")
        print(f"{CAPTURES} captures in {time.monotonic() - started:.0f} s", file=sys.stderr)

        with sqlite3.connect(self.profile.database()) as conn:
            self.assertEqual(conn.execute("PRAGMA integrity_check").fetchone()[0], "ok")
        work = [os.path.join(d, f) for sub in ("captures", "documents")
                for d, _, names in os.walk(self.profile.path("cache", sub)) for f in names]
        self.assertEqual(work, [], "no work file is left in the cache")
        # A model run cut short by Escape ends within its own time; nothing outlives it.
        wait_for(lambda: not processes_of(self.profile.root, {"tesseract", "sleep", "fake-llama-comp"}), timeout=15,
                 what="no recogniser or model process left")


if __name__ == "__main__":
    unittest.main(verbosity=2)
