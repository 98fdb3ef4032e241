// Lint rules over the folders of ui/: which folder may import which, and no import cycle between folders.
//
// A file belongs to a unit: its first folder under ui/ ("store", "native"), or for a folder whose sub-folders stand
// on their own ("screens") that folder and the sub-folder ("screens/main"). Only relative imports are followed.
// `import type` and `export type` are type-only; `import { type X }` still loads the module and counts as a
// real import.

import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";

const SOURCE = /\.(ts|tsx)$/;
const EXTENSIONS = ["", ".ts", ".tsx", "/index.ts", "/index.tsx"];

/** The settings both rules share, with their defaults. */
function settingsOf(options) {
  return {
    root: resolve(options.root ?? "ui"),
    units: options.units ?? [],
    // Test code may reach anywhere; it is not part of the drawing.
    skip: (options.skip ?? []).map((pattern) => new RegExp(pattern)),
  };
}

function unitOf(file, settings) {
  const inside = relative(settings.root, file);
  if (inside.startsWith("..") || inside === "") return null;
  const parts = inside.split(sep);
  if (parts.length < 2) return null;
  if (settings.units.includes(parts[0]) && parts.length > 2) return `${parts[0]}/${parts[1]}`;
  return parts[0];
}

function skipped(file, settings) {
  const inside = relative(settings.root, file).split(sep).join("/");
  return settings.skip.some((pattern) => pattern.test(inside));
}

/** The file a relative specifier names, or null for a package or a file that is not there. */
function resolveSpecifier(fromFile, specifier) {
  if (!specifier.startsWith("./") && !specifier.startsWith("../")) return null;
  const base = resolve(dirname(fromFile), specifier.replace(/\?.*$/, ""));
  for (const extension of EXTENSIONS) {
    try {
      if (statSync(base + extension).isFile()) return base + extension;
    } catch {
      // Try the next spelling.
    }
  }
  return null;
}

function isTypeOnly(node) {
  return node.importKind === "type" || node.exportKind === "type";
}

/** Calls `visit(node, specifier, typeOnly)` for every static import, re-export and dynamic import of a file. */
function importVisitors(visit) {
  const withSource = (node) => {
    if (node.source && typeof node.source.value === "string") visit(node, node.source.value, isTypeOnly(node));
  };
  return {
    ImportDeclaration: withSource,
    ExportNamedDeclaration: withSource,
    ExportAllDeclaration: withSource,
    ImportExpression(node) {
      if (node.source.type === "Literal" && typeof node.source.value === "string")
        visit(node, node.source.value, false);
    },
  };
}

// ---- The whole tree, for cycles ----

const SPECIFIERS =
  /(?:^|[;\s])(?:import|export)\s+(?:[\w*{}\s,$]*?\s+from\s+)?["']([^"']+)["']|\bimport\s*\(\s*["']([^"']+)["']\s*\)/g;

/** Relative specifiers of a source text; type-only ones are kept too, they are part of the drawing. */
function specifiersIn(text) {
  const found = [];
  for (const match of text.replace(/\/\*[\s\S]*?\*\/|\/\/[^\n]*/g, "").matchAll(SPECIFIERS)) {
    const specifier = match[1] ?? match[2];
    if (specifier.startsWith(".")) found.push(specifier);
  }
  return found;
}

function sourceFiles(folder) {
  const files = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) files.push(...sourceFiles(path));
    else if (SOURCE.test(entry.name)) files.push(path);
  }
  return files;
}

// Parsed files by path, reread only when a file changes, so a lint run reads each file once.
const parsed = new Map();

function importsOf(file) {
  const { mtimeMs } = statSync(file);
  const known = parsed.get(file);
  if (known && known.mtimeMs === mtimeMs) return known.targets;
  const targets = specifiersIn(readFileSync(file, "utf8"))
    .map((specifier) => resolveSpecifier(file, specifier))
    .filter((target) => target !== null);
  parsed.set(file, { mtimeMs, targets });
  return targets;
}

/** Unit -> units it imports, from every file of the tree but `current`, whose imports the caller adds. */
function unitGraph(settings, current) {
  const graph = new Map();
  for (const file of sourceFiles(settings.root)) {
    if (file === current || skipped(file, settings)) continue;
    const from = unitOf(file, settings);
    if (from === null) continue;
    for (const target of importsOf(file)) {
      const to = unitOf(target, settings);
      if (to === null || to === from || skipped(target, settings)) continue;
      if (!graph.has(from)) graph.set(from, new Set());
      graph.get(from).add(to);
    }
  }
  return graph;
}

/** A path of units from `start` to `goal`, or null. */
function pathBetween(graph, start, goal) {
  const previous = new Map([[start, null]]);
  const queue = [start];
  while (queue.length > 0) {
    const unit = queue.shift();
    if (unit === goal) {
      const path = [];
      for (let at = goal; at !== null; at = previous.get(at)) path.unshift(at);
      return path;
    }
    for (const next of graph.get(unit) ?? []) {
      if (!previous.has(next)) {
        previous.set(next, unit);
        queue.push(next);
      }
    }
  }
  return null;
}

const noCycle = {
  meta: {
    type: "problem",
    docs: { description: "Forbids imports that close a cycle between folders of ui/" },
    schema: [{ type: "object" }],
    messages: { cycle: "This import closes a cycle between folders: {{path}}." },
  },
  create(context) {
    const settings = settingsOf(context.options[0] ?? {});
    const file = context.filename;
    const from = unitOf(file, settings);
    if (from === null || skipped(file, settings)) return {};
    const own = [];
    return {
      ...importVisitors((node, specifier) => {
        const target = resolveSpecifier(file, specifier);
        const to = target && unitOf(target, settings);
        if (to && to !== from && !skipped(target, settings)) own.push({ node, to });
      }),
      "Program:exit"() {
        if (own.length === 0) return;
        const graph = unitGraph(settings, file);
        for (const { node, to } of own) {
          const back = pathBetween(graph, to, from);
          if (back) context.report({ node, messageId: "cycle", data: { path: [from, ...back].join(" -> ") } });
        }
      },
    };
  },
};

// ---- Which folder may import which ----

const inFolder = (unit, folder) => unit === folder || unit.startsWith(folder + "/");

const boundaries = {
  meta: {
    type: "problem",
    docs: { description: "Keeps each folder of ui/ to the folders it may import" },
    schema: [{ type: "object" }],
    messages: {
      layer: "{{from}} must not import {{to}}: {{because}}",
      sideways: "{{from}} must not import {{to}}: screens share pieces through {{shared}}, not with each other.",
    },
  },
  create(context) {
    const options = context.options[0] ?? {};
    const settings = settingsOf(options);
    const file = context.filename;
    const from = unitOf(file, settings);
    if (from === null) return {};
    const rules = (options.rules ?? []).filter((rule) => rule.from.some((folder) => inFolder(from, folder)));
    const siblings = options.siblings ?? [];
    return importVisitors((node, specifier, typeOnly) => {
      const target = resolveSpecifier(file, specifier);
      const to = target && unitOf(target, settings);
      if (!to || to === from) return;
      for (const rule of rules) {
        if (typeOnly && rule.allowTypeImports) continue;
        if (rule.disallow.some((folder) => inFolder(to, folder))) {
          context.report({ node, messageId: "layer", data: { from, to, because: rule.because } });
          return;
        }
      }
      for (const { folder, shared } of siblings) {
        if (inFolder(from, folder) && inFolder(to, folder) && to !== `${folder}/${shared}`) {
          context.report({ node, messageId: "sideways", data: { from, to, shared: `${folder}/${shared}` } });
          return;
        }
      }
    });
  },
};

export default { rules: { boundaries, "no-cycle": noCycle } };
