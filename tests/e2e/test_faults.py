"""The real program under faults and foreign callers: killed while several windows write to the
database, traced for every connection it opens during a run, and asked for commands by pages
that are not its own. Real program, real X server, real WebKitGTK, real SQLite."""

import http.server
import json
import os
import random
import re
import sqlite3
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Profile, Session, end_processes_of, show_image, stop, text_image, wait_for  # noqa: E402

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")
FAKE_LLAMA = os.environ["LUMISCRIBE_FAKE_LLAMA"]
DB = "sqlite:lumiscribe.db"
REFUSED = "IPC is only available to the application's own pages"


class RecordingServer(http.server.BaseHTTPRequestHandler):
    """Answers every GET with a few bytes and remembers what was asked."""

    paths = []

    def do_GET(self):  # noqa: N802
        RecordingServer.paths.append(self.path)
        body = b"<!doctype html><title>elsewhere</title>" if self.path.endswith(".html") else b"\0" * 4096
        if self.path.startswith("/redirect"):
            self.send_response(302)
            self.send_header("Location", "lumiscribe://localhost/")
            body = b""
        else:
            self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def start_server(test):
    RecordingServer.paths = []
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), RecordingServer)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    test.addCleanup(server.server_close)
    test.addCleanup(server.shutdown)
    return server


# Writes `count` rows from the current page, one command each, all at once; answers the keys of
# the rows whose write was acknowledged, or (without waiting) nothing at once.
WRITE_ROWS = """
const [who, first, count, wait, done] = arguments;
const acknowledged = [];
const writes = [];
for (let i = first; i < first + count; i++) {
  const key = who + "-" + i;
  writes.push(window.webkit.messageHandlers.lumiscribe
    .postMessage({ cmd: "sql:execute", args: { db: "sqlite:lumiscribe.db",
      query: "INSERT INTO settings (key, value) VALUES (?, ?)", values: [key, "v".repeat(1 + (i * 37) % 3000)] } })
    .then(() => acknowledged.push(key)));
}
if (wait) Promise.allSettled(writes).then(() => done(acknowledged)); else done(null);
"""


class KilledDuringDatabaseWrites(unittest.TestCase):
    def test_the_database_opens_intact_with_every_acknowledged_row(self):
        profile = Profile()
        self.addCleanup(profile.cleanup)
        session = Session(BINARY, profile)
        self.addCleanup(session.close)
        s = session
        self.assertEqual(s.invoke("sql:load", {"db": DB})[0], "ok")
        self.assertEqual(s.invoke("open_collect"), ["ok", None])
        self.assertEqual(s.invoke("open_documents"), ["ok", None])
        handles = wait_for(lambda: len(s.handles()) >= 3 and s.handles(), timeout=30, what="three windows")
        acknowledged = set()
        for turn in range(2):
            for n, handle in enumerate(handles):
                s.switch_to(handle)
                wait_for(lambda: s.execute("return document.readyState === 'complete' && !!window.webkit"),
                         what="the window's page")
                acknowledged |= set(s.execute_async(WRITE_ROWS, f"w{n}", turn * 100, 100, True))
        self.assertEqual(len(acknowledged), 2 * 100 * len(handles), "every write of the settled turns went through")
        # Then every window writes at once, and the program dies somewhere in the middle.
        for n, handle in enumerate(handles):
            s.switch_to(handle)
            s.execute_async(WRITE_ROWS, f"w{n}", 1000, 400, False)
        time.sleep(random.uniform(0.05, 0.6))
        end_processes_of(profile.root)  # SIGKILL, the program first among them

        with sqlite3.connect(profile.database(), timeout=30) as conn:
            self.assertEqual(conn.execute("PRAGMA integrity_check").fetchone()[0], "ok")
            stored = {key for (key,) in conn.execute("SELECT key FROM settings")}
        self.assertEqual(acknowledged - stored, set(), "acknowledged rows are never lost")

        # The program itself opens it again and reads the same rows.
        again = Session(BINARY, profile)
        self.addCleanup(again.close)
        self.assertEqual(again.invoke("sql:load", {"db": DB})[0], "ok")
        ok, rows = again.invoke("sql:select", {"db": DB, "query": "SELECT count(*) AS n FROM settings", "values": []})
        self.assertEqual(ok, "ok", rows)
        self.assertEqual(json.loads(rows)[0]["n"], len(stored))  # rows arrive as JSON text


class OutgoingConnections(unittest.TestCase):
    def test_a_whole_run_connects_to_nothing_but_the_download_address(self):
        server = start_server(self)
        port = server.server_port
        profile = Profile()
        self.addCleanup(profile.cleanup)
        profile.env["LUMISCRIBE_MODEL_URL"] = f"http://127.0.0.1:{port}/model.gguf"
        profile.env["LUMISCRIBE_LLAMA_BIN"] = FAKE_LLAMA
        # LeakSanitizer cannot run under a tracer; this run is about connections.
        profile.env["ASAN_OPTIONS"] = "detect_leaks=0"
        trace = os.path.join(profile.root, "connect.trace")
        traced = os.path.join(profile.root, "traced-lumiscribe")
        with open(traced, "w") as f:
            f.write(f'#!/bin/sh\necho "$WEBKIT_INSPECTOR_SERVER" > "{trace}.driver"\nexec strace -f -qq -e trace=connect -e signal=none -o "{trace}" "{BINARY}" "$@"\n')
        os.chmod(traced, 0o755)

        image = os.path.join(profile.root, "words.png")
        text_image(image, (700, 200), [(40, 110, "Offline words only")])
        self.addCleanup(stop, show_image(image, 100, 100))

        session = Session(traced, profile)
        self.addCleanup(session.close)
        s = session
        # The download: the loopback server's few bytes are no model, so it ends as damaged.
        ok, error = s.invoke("download_model")
        self.assertEqual((ok, error), ("err", "The download arrived damaged, so it was deleted. Try again."))
        # Every window's page, a capture read by Tesseract, and a model run.
        for command in ("open_collect", "open_documents"):
            self.assertEqual(s.invoke(command), ["ok", None])
        self.assertEqual(s.invoke("start_capture", {"mode": "single"}), ["ok", None])
        ok, result = s.invoke("capture_selection", {"x": 100, "y": 100, "w": 700, "h": 200, "viewWidth": 1920})
        self.assertEqual(ok, "ok", result)
        self.assertIn("Offline", " ".join(line["text"] for line in result["lines"]))
        s.invoke("close_overlay")
        profile.install_test_model()
        ok, answer = s.invoke("run_llama", {"prompt": "QUESTION: anything?", "args": [],
                                            "schema": '{"type":"object","required":["answers"],"properties":'
                                                      '{"answers":{"type":"array","items":{"type":"boolean"}}}}'})
        self.assertEqual(ok, "ok", answer)
        session.close()

        with open(trace) as f:
            calls = [line for line in f if "connect(" in line]
        inet = [line for line in calls if "AF_INET" in line]
        download = [line for line in inet if re.search(rf'htons\({port}\).*inet_addr\("127\.0\.0\.1"\)', line)]
        self.assertTrue(download, "the trace saw the download's connection")
        # The test's own link: WebKitWebDriver has the program connect to its inspector server.
        with open(trace + ".driver") as f:
            driver_host, driver_port = f.read().strip().rsplit(":", 1)
        automation = [line for line in inet if f"htons({driver_port})" in line and f'"{driver_host}"' in line]
        self.assertEqual([line for line in inet if line not in download + automation], [],
                         "no other address was reached")
        other = [line for line in calls if not re.search(r"AF_(UNIX|LOCAL|NETLINK|UNSPEC|INET)", line)]
        self.assertEqual(other, [])


class ForeignPages(unittest.TestCase):
    """Only the program's own pages may call its commands: another origin, reached by a link, a
    frame or a redirect, never loads in its windows, and a page that is not its own is refused."""

    @classmethod
    def setUpClass(cls):
        cls.profile = Profile()
        cls.addClassCleanup(cls.profile.cleanup)
        cls.session = Session(BINARY, cls.profile)
        cls.addClassCleanup(cls.session.close)
        cls.session.invoke("sql:load", {"db": DB})

    def setUp(self):
        self.server = start_server(self)
        self.base = f"http://127.0.0.1:{self.server.server_port}"

    def marker_rows(self):
        with sqlite3.connect(self.profile.database()) as conn:
            return conn.execute("SELECT count(*) FROM settings WHERE key LIKE 'foreign%'").fetchone()[0]

    def test_another_origin_never_loads_by_link_frame_or_redirect(self):
        s = self.session
        ours = s.url()
        self.assertTrue(ours.startswith("lumiscribe://localhost/"), ours)
        # A frame's script that would write a row and open an address, were it ever to run.
        frame_script = ("<script>window.webkit.messageHandlers.lumiscribe.postMessage({cmd: 'sql:execute', args: "
                        "{db: 'sqlite:lumiscribe.db', query: \"INSERT INTO settings VALUES ('foreign-frame', 1)\", "
                        "values: []}}); window.webkit.messageHandlers.lumiscribe.postMessage({cmd: 'opener:open_url', "
                        f"args: {{url: '{self.base}/opened'}}}});</script>")
        s.execute(
            """
            const [base, script] = arguments;
            for (const src of [base + "/frame.html", "data:text/html," + encodeURIComponent(script), base + "/redirect"]) {
              const frame = document.createElement("iframe");
              frame.src = src;
              document.body.appendChild(frame);
            }
            const srcdoc = document.createElement("iframe");
            srcdoc.srcdoc = script;
            document.body.appendChild(srcdoc);
            """,
            self.base,
            frame_script,
        )
        s.execute("location.href = arguments[0]", self.base + "/link.html")
        s.execute("setTimeout(() => { location.href = arguments[0]; }, 300)", self.base + "/redirect")
        time.sleep(2)
        self.assertEqual(RecordingServer.paths, [], "no request reached the other origin")
        self.assertEqual(s.url(), ours)
        self.assertEqual(s.execute("return document.querySelectorAll('iframe').length"), 4, "the frames were made")
        self.assertEqual(s.invoke("app_info")[0], "ok", "our page still works")
        self.assertEqual(self.marker_rows(), 0)

    def test_a_page_that_is_not_ours_is_refused_on_both_channels(self):
        s = self.session
        ours = s.url()
        s.execute("location.href = 'about:blank'")
        wait_for(lambda: s.url() == "about:blank", what="the blank page")
        self.addCleanup(lambda: s.navigate(ours))
        self.assertEqual(s.invoke("sql:select", {"db": DB, "query": "SELECT * FROM settings", "values": []}),
                         ["err", REFUSED])
        self.assertEqual(s.invoke("opener:open_url", {"url": self.base + "/opened"}), ["err", REFUSED])
        self.assertEqual(
            s.invoke("sql:execute", {"db": DB, "query": "INSERT INTO settings VALUES ('foreign-blank', 1)", "values": []}),
            ["err", REFUSED])
        status = s.execute_async(
            """
            const done = arguments[0];
            fetch("lumiscribe://localhost/__ipc/app_info", { method: "POST" })
              .then((r) => done(r.status), (e) => done("failed"));
            """
        )
        self.assertIn(status, (403, "failed"))
        self.assertEqual(self.marker_rows(), 0)
        self.assertEqual(RecordingServer.paths, [], "nothing was opened")


class WebProcessThatCannotStart(unittest.TestCase):
    def test_windows_are_loaded_again_a_few_times_then_left(self):
        # Without a graphics (EGL) driver the web process ends the moment it starts. The program
        # keeps running; each window is loaded again a few times, then left, not restarted forever.
        profile = Profile()
        self.addCleanup(profile.cleanup)
        profile.env["__EGL_VENDOR_LIBRARY_FILENAMES"] = os.path.join(profile.root, "no-such-vendor.json")
        log_path = os.path.join(profile.root, "stderr.txt")
        with open(log_path, "w") as log:
            app = subprocess.Popen([BINARY], env=profile.env, stdout=subprocess.DEVNULL, stderr=log)
        self.addCleanup(stop, app)

        def said():
            with open(log_path, errors="replace") as f:
                return f.read()

        wait_for(lambda: "window engine keeps ending" in said(), timeout=90, interval=0.5,
                 what="the engine window left")
        # Quiet from then on: no window is loaded again (the prepared ones give up as well).
        counts = [said().count("ended; reloading")]
        for _ in range(10):
            time.sleep(4)
            counts.append(said().count("ended; reloading"))
            if counts[-1] == counts[-2]:
                break
        self.assertEqual(counts[-1], counts[-2], f"windows were still being loaded again: {counts}")
        self.assertIsNone(app.poll(), "the program ended")
        reloads = {}
        for label in re.findall(r"web process of window (\S+) ended; reloading", said()):
            reloads[label] = reloads.get(label, 0) + 1
        self.assertTrue(reloads and all(count <= 3 for count in reloads.values()), reloads)


if __name__ == "__main__":
    unittest.main(verbosity=2)
