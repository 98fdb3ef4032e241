"""The welcome screen of the real program downloading the model from a loopback server that
cuts every response short: live progress in the page, the error with "Try again", and the next
try resuming where the file stopped."""

import http.server
import os
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Profile, Session, wait_for  # noqa: E402

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")
SIZE = 2497281120
CHUNK = 5_000_000


class CuttingServer(http.server.BaseHTTPRequestHandler):
    ranges = []

    def do_GET(self):  # noqa: N802
        start = 0
        header = self.headers.get("Range")
        CuttingServer.ranges.append(header)
        if header and header.startswith("bytes="):
            start = int(header[len("bytes="):].split("-")[0])
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {start}-{SIZE - 1}/{SIZE}")
        else:
            self.send_response(200)
        self.send_header("Content-Length", str(SIZE - start))
        self.end_headers()
        self.wfile.write(b"\0" * CHUNK)  # then the connection drops mid-body
        self.close_connection = True

    def log_message(self, *args):
        pass


class WelcomeDownload(unittest.TestCase):
    def setUp(self):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), CuttingServer)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.addCleanup(self.server.server_close)
        self.addCleanup(self.server.shutdown)
        self.profile = Profile()
        self.addCleanup(self.profile.cleanup)
        self.profile.env["LUMISCRIBE_MODEL_URL"] = f"http://127.0.0.1:{self.server.server_port}/model.gguf"
        self.session = Session(BINARY, self.profile)
        self.addCleanup(self.session.close)

    def click_button(self, text):
        found = wait_for(lambda: self.session.call("POST", "/elements", {"using": "xpath", "value": f"//button[.//text()[normalize-space()='{text}']]"}),
                         timeout=30, what=f"the {text} button")
        self.session.call("POST", f"/element/{next(iter(found[0].values()))}/click", {})

    def test_progress_error_and_resume(self):
        s = self.session
        self.assertEqual(s.invoke("open_main", {"route": "welcome"}), ["ok", None])
        s.execute("window.__seen = [];"
                  "const d = window.__lumiscribe.dispatch;"
                  "window.__lumiscribe.dispatch = (n, p) => { if (n === 'model-progress') window.__seen.push(p.received); d(n, p); };")
        self.click_button("Download")
        # Progress reaches the page while the bytes arrive (the bar shows a value).
        wait_for(lambda: s.execute("const b = document.querySelector('[role=progressbar]');"
                                   "return b && Number(b.getAttribute('aria-valuenow')) >= 0 && window.__seen.length > 0"),
                 timeout=60, what="live progress")
        self.click_button("Try again")
        wait_for(lambda: len(CuttingServer.ranges) >= 4, timeout=60, what="the second try")
        partial = self.profile.path("data", "models", "qwen3-4b-instruct-2507-q4_k_m.gguf.part")
        self.assertIsNone(CuttingServer.ranges[0], "the first request starts from zero")
        self.assertEqual(CuttingServer.ranges[1], f"bytes={CHUNK}-", "a cut attempt resumes where the file stopped")
        self.assertTrue(all(r and r.startswith("bytes=") for r in CuttingServer.ranges[1:]))
        self.assertGreaterEqual(os.path.getsize(partial), CHUNK, "the partial file is kept for the next try")
        self.assertFalse(os.path.exists(partial[: -len(".part")]), "nothing unverified is put in place")
        seen = s.execute("return window.__seen")
        self.assertEqual(seen, sorted(seen), "progress only grows")


if __name__ == "__main__":
    unittest.main(verbosity=2)
