#!/usr/bin/env python3
"""Reads a long text PDF with the PDF reader inside the real program's page (WebKitGTK, the
page's own pdf.js and worker) and prints pages per second beside pdftotext on the same file
in the same run. The PDF is tests/fixtures/documents/report.md repeated, printed by pandoc and
LibreOffice. Prints figures; asserts nothing.

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
    benchmarks/e2e/pdf_read.py build/core/app/lumiscribe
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

ROUNDS = int(os.environ.get("ROUNDS", "3"))
COPIES = int(os.environ.get("COPIES", "100"))
REPORT = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "fixtures", "documents", "report.md")

READ = """
const [module, bytes64, done] = arguments;
(async () => {
  const { readPdf } = await import(new URL(module, location.href).href);
  const bytes = Uint8Array.from(atob(bytes64), (c) => c.charCodeAt(0));
  const started = performance.now();
  const result = await readPdf(bytes, { ocr: null });
  return { pages: result.pages.length, seconds: (performance.now() - started) / 1000 };
})().then(done, (e) => done({ error: String(e) }));
"""


def long_pdf(folder):
    with open(REPORT) as f:
        markdown = f.read()
    source = os.path.join(folder, "long.md")
    with open(source, "w") as f:
        f.write("\n\n".join([markdown] * COPIES))
    subprocess.run(["pandoc", source, "-o", os.path.join(folder, "long.odt")], check=True)
    subprocess.run(["soffice", f"-env:UserInstallation=file://{folder}/profile", "--headless", "--convert-to", "pdf",
                    "--outdir", folder, os.path.join(folder, "long.odt")], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return os.path.join(folder, "long.pdf")


def pdftotext_seconds(path, folder):
    if not shutil.which("pdftotext"):
        return None
    times = []
    for _ in range(ROUNDS):
        started = time.perf_counter()
        subprocess.run(["pdftotext", path, os.path.join(folder, "long.txt")], check=True)
        times.append(time.perf_counter() - started)
    return min(times)


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/core/app/lumiscribe"
    folder = tempfile.mkdtemp(prefix="lumiscribe-pdf-bench-")
    try:
        path = long_pdf(folder)
        with open(path, "rb") as f:
            data = base64.b64encode(f.read()).decode()
        with program_page(binary) as session:
            runs = [session.execute_async(READ, MODULE, data) for _ in range(ROUNDS + 1)]
        if "error" in runs[0]:
            sys.exit("reading failed in the page: " + runs[0]["error"])
        pages = runs[0]["pages"]
        ours = min(run["seconds"] for run in runs[1:])  # the first run loads pdf.js and its worker
        theirs = pdftotext_seconds(path, folder)
        size = os.path.getsize(path) / 1024 / 1024
        print(f"\n{pages} pages ({size:.1f} MB) made by LibreOffice, best of {ROUNDS}")
        print("                                    time  pages / s  × pdftotext")
        print(f"readPdf in the program's page  {ours:8.3f} s  {pages / ours:9.1f}  "
              + (f"{ours / theirs:10.1f}" if theirs else "         -"))
        if theirs:
            print(f"pdftotext                      {theirs:8.3f} s  {pages / theirs:9.1f}         1.0")
        else:
            print("pdftotext is not installed (poppler-utils): its side is skipped.")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
