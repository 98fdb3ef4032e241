"""The PDF reader inside the real program's page (WebKitGTK): pdf.js and its worker load from
the app's own scheme under its content security policy, the stream iterator WebKit lacks is
supplied, fonts come from the page's data folders, and a page that is only a picture goes
through the native ocr_image and Tesseract. The reader is the build's document import module,
loaded the way a screen loads it. Runs under an X server with a session bus."""

import base64
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Profile, Session, wait_for  # noqa: E402

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")
FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures", "documents")
# build/core/app/lumiscribe -> build/ui-dist, the page the program embeds; the build keeps the
# document import module at a fixed address in it.
PAGE = os.path.join(os.path.dirname(os.path.realpath(BINARY)), "..", "..", "ui-dist")
MODULE = "./assets/import.js"

READ = """
const [module, bytes64, done] = arguments;
(async () => {
  const logged = [];
  for (const level of ["log", "warn", "error"]) {
    const original = console[level];
    console[level] = (...parts) => { logged.push(parts.join(" ")); original.apply(console, parts); };
  }
  const blocked = [];
  document.addEventListener("securitypolicyviolation", (e) => blocked.push(e.violatedDirective + " " + e.blockedURI));
  const { readPdf } = await import(new URL(module, location.href).href);
  const bytes = Uint8Array.from(atob(bytes64), (c) => c.charCodeAt(0));
  const ocr = async (png) => {
    const response = await fetch(new URL("/__ipc/ocr_image", location.href), { method: "POST", body: png });
    if (!response.ok) throw new Error(await response.text());
    return response.json();
  };
  const reports = [];
  try {
    const result = await readPdf(bytes, { ocr, onPage: (...report) => reports.push(report) });
    const pages = result.pages.map((page) => ({
      label: page.label,
      sources: page.segments.map((s) => s.source),
      texts: page.segments.flatMap((s) => s.lines.map((line) => line.text)),
    }));
    // pdf.js falling back to parsing on the page's own thread loads its worker code here.
    const mainThread = typeof globalThis.pdfjsWorker !== "undefined";
    return { pages, ocrPages: result.ocrPages, reports, logged, blocked, mainThread };
  } catch (error) {
    return { error: [error.name, error.code, error.message], logged, blocked };
  }
})().then(done, (e) => done({ error: ["script", null, String(e)] }));
"""


def helvetica_pdf(text):
    """One page of Helvetica, not embedded, whose glyphs map to the private-use area: its text
    layer is garbage, so the page is drawn (with the standard font the page serves) and recognised."""
    cmap = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Garbled def "
            "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange <20> <7E> <E020> endbfrange "
            "endcmap CMapName currentdict /CMap defineresource pop end end")
    content = f"BT /F1 28 Tf 72 700 Td ({text}) Tj ET"
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        f"<< /Length {len(content)} >>\nstream\n{content}\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode 6 0 R >>",
        f"<< /Length {len(cmap)} >>\nstream\n{cmap}\nendstream",
    ]
    out = "%PDF-1.4\n"
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{i} 0 obj\n{body}\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n"
    out += "".join(f"{o:010d} 00000 n \n" for o in offsets)
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n"
    return out.encode("latin-1")


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


@unittest.skipUnless(os.path.exists(os.path.join(PAGE, MODULE)), "the program was built without its page")
class PdfReaderInWebKit(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.profile = Profile()
        cls.session = Session(BINARY, cls.profile)
        wait_for(lambda: cls.session.execute("return document.readyState") == "complete", what="the page")

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.profile.cleanup()

    def read(self, data):
        result = self.session.execute_async(READ, MODULE, base64.b64encode(data).decode())
        self.assertEqual(result["blocked"], [], "the content security policy blocked something")
        self.assertFalse([m for m in result["logged"] if "fake worker" in m], "pdf.js fell back to its fake worker")
        return result

    def test_a_text_pdf_reads_in_reading_order_through_the_worker(self):
        result = self.read(fixture("report.pdf"))
        self.assertNotIn("error", result)
        self.assertEqual([p["label"] for p in result["pages"]], ["Page 1", "Page 2"])
        self.assertEqual([p["sources"] for p in result["pages"]], [["text"], ["text"]])
        first, second = (p["texts"] for p in result["pages"])
        self.assertEqual(first[:4], [
            "Annual review",
            "The second year of the programme brought more change than the first. This",
            "review sums up what happened, what it cost and what comes next.",
            "Highlights",
        ])
        self.assertEqual(first[-2:], ["Taken together, the year went well. Sales grew in every region, the support", "1"])
        self.assertEqual(second[0], "team answered more tickets with fewer people, and research delivered the")
        self.assertEqual(result["reports"], [[1, 2, 0], [2, 2, 0]])
        self.assertFalse(result["mainThread"], "pdf.js parsed on the page's thread, not in its worker")

    def test_a_scanned_page_goes_through_the_native_recogniser_and_leaves_no_work_file(self):
        result = self.read(fixture("scan.pdf"))
        self.assertNotIn("error", result)
        self.assertEqual(result["ocrPages"], 1)
        self.assertEqual(result["reports"], [[1, 1, 1]])
        page = result["pages"][0]
        self.assertEqual(page["sources"], ["ocr"])
        self.assertIn("Meeting notes", page["texts"])
        self.assertIn("- Tag the release", page["texts"])
        # ocr_image writes the page image into the cache's documents folder while Tesseract reads it.
        work = self.profile.path("cache", "documents")
        self.assertTrue(os.path.isdir(work), "the page was not recognised natively")
        self.assertEqual(os.listdir(work), [], "page images left in the cache")

    def test_text_in_a_standard_font_is_drawn_with_the_fonts_the_page_serves(self):
        result = self.read(helvetica_pdf("Wrong encoding"))
        self.assertNotIn("error", result)
        self.assertEqual(result["pages"][0]["texts"], ["Wrong encoding"])

    def test_locked_and_damaged_files_are_told_apart(self):
        locked = self.read(fixture("report-locked.pdf"))
        self.assertEqual(locked["error"], [
            "DocumentError", "encrypted",
            "This PDF is password protected. Open it, save a copy without the password, and drop that.",
        ])
        report = fixture("report.pdf")
        damaged = self.read(report[: len(report) // 2])
        self.assertEqual(damaged["error"], ["DocumentError", "damaged", "This PDF could not be opened. It may be damaged."])


if __name__ == "__main__":
    unittest.main()
