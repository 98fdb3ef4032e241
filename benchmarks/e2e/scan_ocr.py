#!/usr/bin/env python3
"""Recognises a scanned PDF page through the real program's ocr_image, called from its page the
way the PDF reader calls it, and prints the time beside bare tesseract on the same image in the
same run. The image is the one the reader makes: tests/fixtures/documents/scan.pdf drawn by the
page's pdf.js at 200 dots per inch. Prints figures; asserts nothing.

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
    benchmarks/e2e/scan_ocr.py build/core/app/lumiscribe
"""

import base64
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from program_page import MODULE, program_page  # noqa: E402

ROUNDS = int(os.environ.get("ROUNDS", "5"))
SCAN = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "fixtures", "documents", "scan.pdf")

# Reads the PDF once and keeps the page image the reader hands to its recogniser.
DRAW = """
const [module, bytes64, done] = arguments;
(async () => {
  const { readPdf } = await import(new URL(module, location.href).href);
  const bytes = Uint8Array.from(atob(bytes64), (c) => c.charCodeAt(0));
  // The recogniser answers nothing, so the reading ends with "no text"; the image is all it is for.
  await readPdf(bytes, { ocr: async (png) => { window.benchImage = png; return []; } }).catch(() => undefined);
  const image = window.benchImage;
  if (!image) return { error: "the page was not drawn for recognition" };
  let binary = "";
  for (let i = 0; i < image.length; i += 0x8000) binary += String.fromCharCode(...image.subarray(i, i + 0x8000));
  return { png: btoa(binary) };
})().then(done, (e) => done({ error: String(e) }));
"""

# One request to ocr_image with that image, timed to its parsed answer.
RECOGNISE = """
const [done] = arguments;
(async () => {
  const started = performance.now();
  const response = await fetch(new URL("/__ipc/ocr_image", location.href), { method: "POST", body: window.benchImage });
  if (!response.ok) return { error: await response.text() };
  const lines = (await response.json()).length;
  return { seconds: (performance.now() - started) / 1000, lines };
})().then(done, (e) => done({ error: String(e) }));
"""


def tesseract_seconds(image, threads):
    """One run of the command the program runs, with Tesseract's own thread count or a set one."""
    env = dict(os.environ)
    env.pop("OMP_THREAD_LIMIT", None)
    if threads:
        env["OMP_THREAD_LIMIT"] = str(threads)
    started = time.perf_counter()
    subprocess.run(["tesseract", image, "stdout", "-l", "eng", "--psm", "6", "tsv"], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - started


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/core/app/lumiscribe"
    folder = tempfile.mkdtemp(prefix="lumiscribe-ocr-bench-")
    try:
        with open(SCAN, "rb") as f:
            data = base64.b64encode(f.read()).decode()
        with program_page(binary) as session:
            drawn = session.execute_async(DRAW, MODULE, data)
            if "error" in drawn:
                sys.exit("drawing the page failed: " + drawn["error"])
            image = os.path.join(folder, "page.png")
            with open(image, "wb") as f:
                f.write(base64.b64decode(drawn["png"]))
            # The three take turns, so that a change in the machine's load touches all of them alike.
            ours, bare, single = [], [], []
            for _ in range(ROUNDS):
                run = session.execute_async(RECOGNISE)
                if "error" in run:
                    sys.exit("ocr_image failed: " + run["error"])
                ours.append(run["seconds"])
                bare.append(tesseract_seconds(image, None))
                single.append(tesseract_seconds(image, 1))
        ours, bare, single = min(ours), min(bare), min(single)
        width, height = (int(v) for v in subprocess.run(["identify", "-format", "%w %h", image], capture_output=True,
                                                         text=True, check=True).stdout.split())
        print(f"\nA scanned page drawn at {width}x{height} px ({os.path.getsize(image) / 1024:.0f} KB PNG), "
              f"{run['lines']} lines, best of {ROUNDS}")
        print("                                          time  × bare tesseract")
        print(f"ocr_image from the program's page  {ours * 1000:8.0f} ms  {ours / bare:15.2f}")
        print(f"bare tesseract                     {bare * 1000:8.0f} ms  {1:15.2f}")
        print(f"tesseract with one thread          {single * 1000:8.0f} ms  {single / bare:15.2f}")
        print("(the program runs Tesseract with one thread unless OMP_THREAD_LIMIT is set)")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
