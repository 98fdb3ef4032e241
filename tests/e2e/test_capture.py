"""Freezing the screen and reading a selected area, through the real commands, the real X
server and the real Tesseract."""

import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Profile, Session, show_image, stop, text_image, wait_for  # noqa: E402

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")
WORDS = ["Quarterly", "invoice", "reconciled", "Zephyr", "warehouse"]


def render_text(path, lines, size=(900, 260)):
    text_image(path, size, [(36, 80, lines[0]), (36, 170, lines[1])])


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", data[16:24])


def cache_files(profile):
    """Work files left in the folders where crops and page images are written."""
    found = []
    for sub in ("captures", "documents"):
        for folder, _, files in os.walk(profile.path("cache", sub)):
            found += [os.path.join(folder, f) for f in files]
    return found


class Capture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Everything the test writes lives in the profile's folder, removed even when set-up fails.
        cls.profile = Profile()
        cls.addClassCleanup(cls.profile.cleanup)
        cls.image = os.path.join(cls.profile.root, "text.png")
        render_text(cls.image, ["Quarterly invoice reconciled", "Zephyr warehouse audit"])
        # An ordinary X client showing known text at a known place (no window manager here).
        cls.addClassCleanup(stop, show_image(cls.image, 200, 150))
        cls.session = Session(BINARY, cls.profile)
        cls.addClassCleanup(cls.session.close)
        # Keep the session's main window clear of the text.
        cls.session.invoke("move_window", {"label": "main", "x": 960, "y": 500})

    def fetch_bytes(self, command, body_b64=None):
        """POSTs on the byte channel from the page: [status, base64 body or error text]."""
        return self.session.execute_async(
            """
            const [command, b64, done] = arguments;
            const body = b64 ? Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)) : undefined;
            fetch("lumiscribe://localhost/__ipc/" + command, { method: "POST", body }).then(async (r) => {
              const type = r.headers.get("content-type") || "";
              if (r.ok && type.startsWith("image/")) {
                const bytes = new Uint8Array(await r.arrayBuffer());
                let s = ""; for (const b of bytes) s += String.fromCharCode(b);
                done([r.status, btoa(s)]);
              } else done([r.status, await r.text()]);
            }, (e) => done([0, String(e)]));
            """,
            command,
            body_b64,
        )

    def test_capture_freezes_the_screen_and_reads_the_selected_text(self):
        import base64

        s = self.session
        self.assertEqual(s.invoke("get_screenshot")[0], "err")
        self.assertEqual(self.fetch_bytes("get_screenshot"), [500, "No screenshot is held"])

        self.assertEqual(s.invoke("start_capture", {"mode": "collect"}), ["ok", None])
        overlay = wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "^Lumiscribe capture$"],
                                                  capture_output=True, text=True).stdout.split(), what="overlay")
        geometry = subprocess.run(["xdotool", "getwindowgeometry", overlay[0]], capture_output=True, text=True).stdout
        self.assertIn("Geometry: 1920x1080", geometry)

        status, body = self.fetch_bytes("get_screenshot")
        self.assertEqual(status, 200, body)
        first = base64.b64decode(body)
        self.assertEqual(png_size(first), (1920, 1080))
        self.assertEqual(base64.b64decode(self.fetch_bytes("get_screenshot")[1]), first, "same shot, same bytes")

        # The text window sits at (200, 150) and is 900 x 260.
        ok, result = s.invoke("capture_selection", {"x": 200, "y": 150, "w": 900, "h": 260, "viewWidth": 1920})
        self.assertEqual(ok, "ok", result)
        self.assertEqual((result["width"], result["height"]), (900, 260))
        text = " ".join(line["text"] for line in result["lines"])
        for word in WORDS:
            self.assertIn(word, text)
        for line in result["lines"]:
            box = line["box"]
            self.assertTrue(0 <= box["x"] <= 1 and 0 <= box["y"] <= 1 and box["w"] <= 1 and box["h"] <= 1, box)
        # The shot was taken by the selection.
        self.assertEqual(s.invoke("capture_selection", {"x": 0, "y": 0, "w": 50, "h": 50, "viewWidth": 1920}),
                         ["err", "No screenshot is held"])
        self.assertEqual(s.invoke("close_overlay"), ["ok", None])
        wait_for(lambda: not subprocess.run(["xdotool", "search", "--name", "^Lumiscribe capture$"],
                                            capture_output=True).stdout, what="overlay closed")
        self.assertEqual(s.invoke("close_overlay"), ["ok", None], "closing twice is fine")
        self.assertEqual(cache_files(self.profile), [])

    def test_a_tiny_selection_is_refused_and_leaves_nothing_behind(self):
        s = self.session
        self.assertEqual(s.invoke("start_capture", {"mode": "single"}), ["ok", None])
        self.assertEqual(s.invoke("capture_selection", {"x": 10, "y": 10, "w": 3, "h": 40, "viewWidth": 1920}),
                         ["err", "The selection is too small"])
        s.invoke("close_overlay")
        self.assertEqual(cache_files(self.profile), [])

    def test_ocr_image_reads_a_page_image_and_refuses_other_bytes(self):
        import base64

        page = os.path.join(self.profile.root, "page.png")
        render_text(page, ["Zephyr warehouse audit", "Quarterly invoice reconciled"], size=(1000, 300))
        with open(page, "rb") as f:
            status, body = self.fetch_bytes("ocr_image", base64.b64encode(f.read()).decode())
        self.assertEqual(status, 200, body)
        import json

        lines = json.loads(body)
        self.assertIn("Zephyr", lines[0]["text"])
        status, body = self.fetch_bytes("ocr_image", base64.b64encode(b"GIF89a not a png").decode())
        self.assertEqual(status, 500)
        self.assertTrue(body, "an error text is given")
        self.assertEqual(self.session.invoke("ocr_image")[0], "err")
        self.assertEqual(cache_files(self.profile), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
