"""The model commands through the real program: status, the runner with the stand-in
completion program, and a download that fails without marking anything ready."""

import http.server
import json
import os
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Profile, Session  # noqa: E402

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")
FAKE_LLAMA = os.environ["LUMISCRIBE_FAKE_LLAMA"]
FILE = "qwen3-4b-instruct-2507-q4_k_m.gguf"


class NotFound(http.server.BaseHTTPRequestHandler):
    def do_GET(self):  # noqa: N802
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


class Model(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), NotFound)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.profile = Profile()
        cls.profile.env["LUMISCRIBE_LLAMA_BIN"] = FAKE_LLAMA
        cls.profile.env["LUMISCRIBE_MODEL_URL"] = f"http://127.0.0.1:{cls.server.server_port}/models/{FILE}"
        cls.session = Session(BINARY, cls.profile)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.server.shutdown()
        cls.profile.cleanup()

    def models(self, *parts):
        return self.profile.path("data", "models", *parts)

    def test_status_runner_and_a_failed_download(self):
        s = self.session
        ok, status = s.invoke("model_status")
        self.assertEqual(ok, "ok")
        self.assertEqual(
            status,
            {"state": "missing", "id": "qwen3-4b-instruct-2507", "version": "q4_k_m-1", "size": 2497281120, "error": None},
        )
        request = {"prompt": "<|im_start|>user\nhello<|im_end|>\n", "schema": "{}", "args": ["-n", "64"]}
        ok, error = s.invoke("run_llama", request)
        self.assertEqual(ok, "err")
        self.assertNotIn("Traceback", error)

        ok, error = s.invoke("download_model")
        self.assertEqual(ok, "err")
        self.assertIn("404 Not Found", error)
        self.assertEqual(s.invoke("model_status")[1]["state"], "missing")
        self.assertFalse(os.path.exists(self.models(FILE + ".verified")))

        self.profile.install_test_model()
        self.assertEqual(s.invoke("model_status")[1]["state"], "ready")
        ok, answer = s.invoke("run_llama", {"prompt": request["prompt"], "schema": "{\"type\":\"object\"}", "args": []})
        self.assertEqual(ok, "ok", answer)
        self.assertIsInstance(json.loads(answer), dict)
        ok, error = s.invoke("run_llama", {"prompt": "x", "schema": "{}", "args": ["--model", "/etc/passwd"]})
        self.assertEqual(ok, "err")
        self.assertEqual(os.listdir(self.profile.path("cache", "llama")) if os.path.isdir(self.profile.path("cache", "llama")) else [], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
