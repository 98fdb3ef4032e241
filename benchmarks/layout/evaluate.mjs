// Scoring the layout reader against a page's DOM: which recognised lines belong to which true
// block, block matching, word accuracy, and the plain-lines baseline.

/** Lines as the web page receives them (text, box, confidence), without the extra fields. */
export function plainLines(lines) {
  return lines.map(({ text, box, confidence }) => ({ text, box, confidence }));
}

/**
 * For each line, the index of the true block holding its centre (the smallest such block), or
 * -1. Boxes of the truth are in image pixels, the lines' in fractions.
 */
export function assignLines(lines, truth, width, height) {
  return lines.map((line) => {
    const cx = (line.box.x + line.box.w / 2) * width;
    const cy = (line.box.y + line.box.h / 2) * height;
    let best = -1;
    truth.forEach((block, i) => {
      const b = block.box;
      const inside = cx >= b.x - 2 && cx <= b.x + b.w + 2 && cy >= b.y - 2 && cy <= b.y + b.h + 2;
      if (inside && (best < 0 || b.w * b.h < truth[best].box.w * truth[best].box.h)) best = i;
    });
    return best;
  });
}

/**
 * Expected blocks in the tree's terms: each true block with the ids of its lines; a table also
 * with its rows (the lines inside each of its rows) and its cells (the lines inside each cell).
 */
export function expectedBlocks(lines, truth, width, height) {
  const owner = assignLines(lines, truth, width, height);
  return truth
    .map((block, i) => ({ block, ids: owner.flatMap((o, id) => (o === i ? [id] : [])) }))
    .filter(({ ids }) => ids.length > 0)
    .map(({ block, ids }) => {
      const out = { type: block.type };
      if (block.level !== undefined) out.level = block.level;
      if (block.ordered !== undefined) out.ordered = block.ordered;
      out.lineIds = ids;
      if (block.rows !== undefined) {
        const cellOf = assignLines(
          ids.map((id) => lines[id]),
          block.rows.flat(),
          width,
          height,
        );
        let first = 0;
        const rows = block.rows.map((row) => {
          const range = [first, first + row.length];
          first += row.length;
          return ids.filter((_, k) => cellOf[k] >= range[0] && cellOf[k] < range[1]);
        });
        out.rows = rows.filter((row) => row.length > 0);
        // Each cell with text: the lines centred in it, and whether they all lie wholly inside.
        out.cells = block.rows
          .flat()
          .map((cell, c) => {
            const inCell = ids.filter((_, k) => cellOf[k] === c);
            const whole = inCell.every((id) => contained(lines[id].box, cell.box, width, height));
            return { text: cell.text.trim(), ids: inCell, whole };
          })
          .filter((cell) => cell.text !== "");
      }
      return out;
    });
}

function contained(box, cell, width, height) {
  const slack = 3;
  return (
    box.x * width >= cell.x - slack &&
    (box.x + box.w) * width <= cell.x + cell.w + slack &&
    box.y * height >= cell.y - slack &&
    (box.y + box.h) * height <= cell.y + cell.h + slack
  );
}

/**
 * Table cells found: a true cell (with text) counts when recognition gave it as exactly one line
 * lying inside it, and that line is a cell of a found table. A line holding a whole row is no
 * cell. Returns [cells found right, cells found, true cells].
 */
export function tallyCells(found, expected) {
  const foundCells = found.filter((block) => block.type === "table").flatMap((block) => (block.rows ?? []).flat());
  const isCell = new Set(foundCells);
  const trueCells = expected.filter((block) => block.type === "table").flatMap((block) => block.cells);
  const right = trueCells.filter((cell) => cell.ids.length === 1 && cell.whole && isCell.has(cell.ids[0])).length;
  return [right, foundCells.length, trueCells.length];
}

/** One paragraph per Tesseract paragraph, in reading order: what a plain copy gives. */
export function baselineAnswer(lines) {
  const blocks = [];
  let key = null;
  lines.forEach((line, id) => {
    const para = (line.para ?? [0, 0]).join(",");
    if (para !== key || blocks.length === 0) blocks.push({ type: "paragraph", lineIds: [] });
    blocks[blocks.length - 1].lineIds.push(id);
    key = para;
  });
  return { blocks, dropped: [] };
}

/**
 * A simple tool that does look at the layout: a new paragraph wherever the gap between two lines
 * exceeds the median gap by half the median line height.
 */
export function gapAnswer(lines) {
  const heights = lines.map((line) => line.box.h).sort((a, b) => a - b);
  const height = heights[heights.length >> 1] ?? 0;
  const gaps = lines.slice(1).map((line, i) => line.box.y - (lines[i].box.y + lines[i].box.h));
  const usual = [...gaps].sort((a, b) => a - b)[gaps.length >> 1] ?? 0;
  const blocks = [];
  lines.forEach((line, id) => {
    if (id === 0 || gaps[id - 1] > usual + height / 2) blocks.push({ type: "paragraph", lineIds: [] });
    blocks[blocks.length - 1].lineIds.push(id);
  });
  return { blocks, dropped: [] };
}

const TYPES = ["heading", "paragraph", "list", "table", "code", "caption"];

export function emptyTally() {
  return Object.fromEntries(TYPES.map((t) => [t, { tp: 0, predicted: 0, truth: 0 }]));
}

/**
 * Counts matches of found blocks (type and line ids) against the expected ones: a found block
 * matches an expected block of its type when their line sets overlap by at least half of their
 * union (each expected block matched once).
 */
export function tallyBlocks(tally, found, expected) {
  const used = new Set();
  for (const block of expected) tally[block.type].truth++;
  for (const block of found) {
    tally[block.type].predicted++;
    const mine = new Set(block.lineIds);
    let best = -1;
    let bestScore = 0;
    expected.forEach((want, i) => {
      if (used.has(i) || want.type !== block.type) return;
      const common = want.lineIds.filter((id) => mine.has(id)).length;
      const score = common / (mine.size + want.lineIds.length - common);
      if (score > bestScore) {
        best = i;
        bestScore = score;
      }
    });
    if (best >= 0 && bestScore >= 0.5) {
      used.add(best);
      tally[block.type].tp++;
    }
  }
}

export function scores(entry) {
  const precision = entry.predicted === 0 ? 0 : entry.tp / entry.predicted;
  const recall = entry.truth === 0 ? 0 : entry.tp / entry.truth;
  const f1 = precision + recall === 0 ? 0 : (2 * precision * recall) / (precision + recall);
  return { precision, recall, f1 };
}

/** Words of the true blocks in order, as a reader of the page sees them. */
export function truthWords(truth) {
  return truth.flatMap((block) => block.text.split(/\s+/).filter(Boolean));
}

export function editDistance(a, b) {
  let previous = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const current = [i];
    for (let j = 1; j <= b.length; j++) {
      current[j] = Math.min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    previous = current;
  }
  return previous[b.length];
}
