// Small Office packages for rule-level tests: the parts are written out here,
// zipped with fflate, and patched where a test needs a package that lies.

import { strToU8, zipSync, type Zippable } from "fflate";

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const P =
  'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" ' +
  'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" ' +
  'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';

export function zipOf(parts: Record<string, string | Uint8Array>, level: 0 | 6 = 6): Uint8Array {
  const files: Zippable = {};
  for (const [name, content] of Object.entries(parts)) {
    files[name] = [typeof content === "string" ? strToU8(content) : content, { level }];
  }
  return zipSync(files);
}

export function documentXml(body: string): string {
  return `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document ${W}><w:body>${body}</w:body></w:document>`;
}

export function docxOf(body: string, parts: { styles?: string; numbering?: string } = {}): Uint8Array {
  const files: Record<string, string> = { "word/document.xml": documentXml(body) };
  if (parts.styles) files["word/styles.xml"] = `<w:styles ${W}>${parts.styles}</w:styles>`;
  if (parts.numbering) files["word/numbering.xml"] = `<w:numbering ${W}>${parts.numbering}</w:numbering>`;
  return zipOf(files);
}

/** A paragraph with a style, optional list numbering and runs of text. */
export function para(text: string, options: { style?: string; numId?: number; ilvl?: number } = {}): string {
  const props: string[] = [];
  if (options.style) props.push(`<w:pStyle w:val="${options.style}"/>`);
  if (options.numId !== undefined) {
    props.push(`<w:numPr><w:ilvl w:val="${options.ilvl ?? 0}"/><w:numId w:val="${options.numId}"/></w:numPr>`);
  }
  const pPr = props.length ? `<w:pPr>${props.join("")}</w:pPr>` : "";
  return `<w:p>${pPr}${text === "" ? "" : `<w:r><w:t xml:space="preserve">${text}</w:t></w:r>`}</w:p>`;
}

export function slideXml(shapes: string): string {
  return `<p:sld ${P}><p:cSld><p:spTree>${shapes}</p:spTree></p:cSld></p:sld>`;
}

/** A shape with a placeholder type ("" for a text box), a position in EMU and paragraphs. */
export function shape(type: string | null, x: number, y: number, paragraphs: string[]): string {
  const ph = type === null ? "" : `<p:nvPr><p:ph${type ? ` type="${type}"` : ""}/></p:nvPr>`;
  const ps = paragraphs.map((p) => `<a:p><a:r><a:t>${p}</a:t></a:r></a:p>`).join("");
  return (
    `<p:sp><p:nvSpPr><p:cNvPr id="1" name="s"/>${ph}</p:nvSpPr>` +
    `<p:spPr><a:xfrm><a:off x="${x}" y="${y}"/></a:xfrm></p:spPr><p:txBody>${ps}</p:txBody></p:sp>`
  );
}

export function pptxOf(slides: string[], notes: Record<number, string> = {}): Uint8Array {
  const rel = (id: string, type: string, target: string) =>
    `<Relationship Id="${id}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/${type}" Target="${target}"/>`;
  const rels = (body: string) =>
    `<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${body}</Relationships>`;
  const files: Record<string, string> = {
    "ppt/presentation.xml": `<p:presentation ${P}><p:sldIdLst>${slides
      .map((_, i) => `<p:sldId id="${256 + i}" r:id="rId${i + 1}"/>`)
      .join("")}</p:sldIdLst></p:presentation>`,
    "ppt/_rels/presentation.xml.rels": rels(
      slides.map((_, i) => rel(`rId${i + 1}`, "slide", `slides/slide${i + 1}.xml`)).join(""),
    ),
  };
  slides.forEach((slide, i) => {
    files[`ppt/slides/slide${i + 1}.xml`] = slideXml(slide);
  });
  for (const [index, text] of Object.entries(notes)) {
    files[`ppt/slides/_rels/slide${index}.xml.rels`] = rels(
      rel("rId9", "notesSlide", `../notesSlides/notesSlide${index}.xml`),
    );
    files[`ppt/notesSlides/notesSlide${index}.xml`] =
      `<p:notes ${P}><p:cSld><p:spTree>${shape("sldImg", 0, 0, [])}${shape("body", 0, 0, text.split("\n"))}</p:spTree></p:cSld></p:notes>`;
  }
  return zipOf(files);
}

/** Rewrites every central directory entry's declared sizes, as a package that lies about them would. */
export function patchSizes(zip: Uint8Array, size: (name: string, declared: number) => number): Uint8Array {
  const out = zip.slice();
  const view = new DataView(out.buffer);
  for (let at = 0; at + 46 <= out.length; at++) {
    if (view.getUint32(at, true) !== 0x02014b50) continue;
    const nameLength = view.getUint16(at + 28, true);
    const name = new TextDecoder().decode(out.subarray(at + 46, at + 46 + nameLength));
    view.setUint32(at + 24, size(name, view.getUint32(at + 24, true)), true);
  }
  return out;
}
