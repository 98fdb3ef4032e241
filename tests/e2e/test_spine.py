"""The program starts in the background, serves its page, answers commands and keeps
running when its windows close. Runs under an X server with a session bus."""

import os
import sqlite3
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Profile, Session, wait_for  # noqa: E402

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")


def x_windows(name):
    """Mapped state of the program's top-level windows with this exact title."""
    found = subprocess.run(["xdotool", "search", "--name", f"^{name}$"], capture_output=True, text=True).stdout.split()
    states = []
    for wid in found:
        info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
        states.append("IsViewable" in info)
    return states


class StartUp(unittest.TestCase):
    def start(self, profile):
        proc = subprocess.Popen([BINARY], env=profile.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        wait_for(lambda: x_windows("Lumiscribe engine"), what="the engine window")
        return proc

    def test_a_returning_user_starts_with_only_the_hidden_engine_window(self):
        profile = Profile()
        self.addCleanup(profile.cleanup)
        profile.make_returning_user(BINARY)
        proc = self.start(profile)
        time.sleep(3)  # the engine page loads, registers the shortcuts and decides
        self.assertIsNone(proc.poll(), "the program ended on its own")
        self.assertEqual(x_windows("Lumiscribe engine"), [False], "the engine window exists but is never shown")
        self.assertNotIn(True, x_windows("Lumiscribe"), "no visible window at start")

    def test_a_first_start_opens_the_welcome_flow_and_creates_the_database(self):
        profile = Profile()
        self.addCleanup(profile.cleanup)
        self.start(profile)
        wait_for(lambda: True in x_windows("Lumiscribe"), timeout=30, what="the main window on the welcome route")
        self.assertEqual(x_windows("Lumiscribe engine"), [False])
        with sqlite3.connect(profile.database()) as conn:
            versions = [v for (v,) in conn.execute("SELECT version FROM _lumiscribe_migrations ORDER BY version")]
        self.assertEqual(versions, [1, 2, 3])


class Commands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.profile = Profile()
        cls.session = Session(BINARY, cls.profile)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.profile.cleanup()

    def test_a_page_calls_commands_and_gets_results_and_error_strings(self):
        s = self.session
        self.assertEqual(s.invoke("app_info"), ["ok", {"version": "0.3.1", "os": "linux"}])
        self.assertEqual(s.invoke("screen_permission"), ["ok", "not_required"])
        self.assertEqual(s.invoke("open_screen_settings"), ["ok", None])
        self.assertEqual(s.invoke("no_such_command"), ["err", "command no_such_command not found"])
        self.assertEqual(
            s.invoke("show_panel", {"captureId": 1, "selection": {"x": 1, "y": 2, "w": 3}}),
            ["err", "invalid args `selection` for command `show_panel`: missing field `h`"],
        )
        self.assertEqual(s.invoke("close_window", {"label": "nothing-here"}), ["ok", None])
        self.assertEqual(s.invoke("move_window", {"label": "nothing-here", "x": 1, "y": 2}), ["ok", None])
        self.assertEqual(s.invoke("resize_window", {"label": "nothing-here", "width": 1, "height": 2}), ["ok", None])

    def test_byte_channel_refuses_get_requests_and_reports_unknown_commands(self):
        r = self.session.execute_async(
            """
            const done = arguments[0];
            Promise.all([
              fetch("lumiscribe://localhost/__ipc/app_info").then((r) => r.status),
              fetch("lumiscribe://localhost/__ipc/nope", { method: "POST" }).then(async (r) => [r.status, await r.text()]),
            ]).then(done, (e) => done(String(e)));
            """
        )
        self.assertEqual(r, [405, [500, "command nope not found"]])

    def test_the_database_appears_at_version_three_when_a_page_loads_it(self):
        s = self.session
        db = self.profile.path("config", "lumiscribe.db")
        self.assertEqual(s.invoke("sql:load", {"db": "sqlite:lumiscribe.db"}), ["ok", "sqlite:lumiscribe.db"])
        self.assertTrue(os.path.exists(db))
        with sqlite3.connect(db) as conn:
            versions = [v for (v,) in conn.execute("SELECT version FROM _lumiscribe_migrations ORDER BY version")]
        self.assertEqual(versions, [1, 2, 3])
        ok, result = s.invoke(
            "sql:execute",
            {"db": "sqlite:lumiscribe.db", "query": "INSERT INTO settings (key, value) VALUES (?, ?)", "values": ["a", "b"]},
        )
        self.assertEqual((ok, result["rowsAffected"]), ("ok", 1))
        self.assertEqual(
            s.invoke("sql:select", {"db": "sqlite:lumiscribe.db", "query": "SELEC 1", "values": []}),
            ["err", 'near "SELEC": syntax error'],
        )

    def test_events_reach_every_page_and_one_window_by_label(self):
        s = self.session
        listen = """
            window.__seen = [];
            const original = window.__lumiscribe.dispatch;
            window.__lumiscribe.dispatch = (name, payload) => { window.__seen.push([name, payload]); original(name, payload); };
        """
        s.execute(listen)
        self.assertEqual(s.invoke("event:emit", {"event": "captures-changed", "payload": None}), ["ok", None])
        self.assertEqual(s.invoke("event:emit_to", {"label": "main", "event": "navigate", "payload": "settings"}), ["ok", None])
        self.assertEqual(s.invoke("event:emit_to", {"label": "collect", "event": "x", "payload": 1}), ["ok", None])
        seen = wait_for(lambda: s.execute("return window.__seen.length >= 2 ? window.__seen : null;"), what="events")
        self.assertEqual(seen, [["captures-changed", None], ["navigate", "settings"]])

    def test_closing_every_window_leaves_the_program_running(self):
        s = self.session
        self.assertEqual(s.invoke("open_collect"), ["ok", None])
        self.assertEqual(s.invoke("open_collect"), ["ok", None])  # shown again, not created twice
        wait_for(lambda: x_windows("Lumiscribe Collect") == [True], what="one visible collect window")
        self.assertEqual(s.invoke("close_window", {"label": "collect"}), ["ok", None])
        wait_for(lambda: x_windows("Lumiscribe Collect") == [], what="collect window gone")
        wait_for(lambda: True in x_windows("Lumiscribe"), what="the main window shown for the session")
        self.assertEqual(s.invoke("close_window", {"label": "main"}), ["ok", None])  # the main window only hides
        wait_for(lambda: True not in x_windows("Lumiscribe"), what="main window hidden")
        time.sleep(0.5)
        self.assertEqual(s.invoke("app_info")[0], "ok", "the program and its page are still alive")


if __name__ == "__main__":
    unittest.main(verbosity=2)
