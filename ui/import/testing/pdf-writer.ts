// A small PDF writer for the reader's tests: pages of Helvetica text at given
// positions, grey pictures, and text whose font maps every glyph to the
// private-use area (as a broken font encoding does). Real programs made the
// committed fixtures; this makes the cases no program makes on purpose, and
// long documents without committing them.

export interface PdfText {
  /** Left edge and baseline, in points from the page's bottom-left corner. */
  x: number;
  y: number;
  size: number;
  text: string;
  /** The glyphs' Unicode values all lie in the private-use area. */
  garbled?: boolean;
}

export interface PdfPageSpec {
  width?: number;
  height?: number;
  texts?: PdfText[];
  /** A grey picture painted over the page's top half. */
  picture?: boolean;
}

const latin1 = (text: string) => Uint8Array.from(text, (char) => char.charCodeAt(0) & 0xff);

function literal(text: string): string {
  return "(" + text.replace(/[\\()]/g, (char) => "\\" + char) + ")";
}

// Maps the printable ASCII codes onto U+E020 to U+E07E.
const GARBLED_CMAP = [
  "/CIDInit /ProcSet findresource begin 12 dict begin begincmap",
  "/CMapName /Garbled def 1 begincodespacerange <00> <FF> endcodespacerange",
  "1 beginbfrange <20> <7E> <E020> endbfrange",
  "endcmap CMapName currentdict /CMap defineresource pop end end",
].join("\n");

export function writePdf(pages: readonly PdfPageSpec[]): Uint8Array {
  const objects: string[] = [];
  const add = (body: string) => objects.push(body);
  // 1 catalog, 2 page tree, 3 Helvetica, 4 garbled Helvetica, 5 its map, 6 picture; then two per page.
  const first = 7;
  add("<< /Type /Catalog /Pages 2 0 R >>");
  add(`<< /Type /Pages /Kids [${pages.map((_, i) => `${first + 2 * i} 0 R`).join(" ")}] /Count ${pages.length} >>`);
  add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode 5 0 R >>");
  add(`<< /Length ${GARBLED_CMAP.length} >>\nstream\n${GARBLED_CMAP}\nendstream`);
  const pixels = "\x80".repeat(64);
  add(
    `<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 64 >>\nstream\n${pixels}\nendstream`,
  );
  pages.forEach((page, i) => {
    const width = page.width ?? 612;
    const height = page.height ?? 792;
    const content: string[] = [];
    if (page.picture) content.push(`q ${width} 0 0 ${height / 2} 0 ${height / 2} cm /Im1 Do Q`);
    for (const text of page.texts ?? []) {
      content.push(
        `BT /${text.garbled ? "F2" : "F1"} ${text.size} Tf ${text.x} ${text.y} Td ${literal(text.text)} Tj ET`,
      );
    }
    const stream = content.join("\n");
    add(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} ${height}] /Contents ${first + 2 * i + 1} 0 R ` +
        "/Resources << /Font << /F1 3 0 R /F2 4 0 R >> /XObject << /Im1 6 0 R >> >> >>",
    );
    add(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
  });

  let out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return latin1(out);
}
