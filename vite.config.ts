import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import preact from "@preact/preset-vite";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

const repoRoot = fileURLToPath(new URL(".", import.meta.url));

// pdf.js fetches its standard fonts, character maps and image decoders at run
// time. The page serves them itself, from pdfjs/ beside index.html.
const PDFJS_DATA = ["cmaps", "standard_fonts", "wasm"];
const pdfjsRoot = join(repoRoot, "node_modules/pdfjs-dist");

function pdfjsData(): Plugin {
  return {
    name: "lumiscribe-pdfjs-data",
    generateBundle() {
      for (const folder of PDFJS_DATA) {
        for (const file of readdirSync(join(pdfjsRoot, folder))) {
          this.emitFile({
            type: "asset",
            fileName: `pdfjs/${folder}/${file}`,
            source: readFileSync(join(pdfjsRoot, folder, file)),
          });
        }
      }
    },
    configureServer(server) {
      server.middlewares.use("/pdfjs/", (request, response, next) => {
        const [folder, file, ...rest] = (request.url ?? "").split("?")[0].split("/").filter(Boolean);
        if (!PDFJS_DATA.includes(folder) || !file || rest.length > 0 || file.startsWith(".")) return next();
        try {
          response.end(readFileSync(join(pdfjsRoot, folder, decodeURIComponent(file))));
        } catch {
          next();
        }
      });
    },
  };
}

export default defineConfig({
  root: fileURLToPath(new URL("./ui", import.meta.url)),
  // The page is served from the app's own scheme, so every asset path stays relative to index.html.
  base: "./",
  plugins: [preact(), pdfjsData()],
  // pdf.js's worker is an ES module and loads its image decoders with import().
  worker: { format: "es" },
  build: {
    outDir: fileURLToPath(new URL("./dist/ui", import.meta.url)),
    emptyOutDir: true,
    // The content security policy forbids inline scripts: keep every module in its own file.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    target: "es2022",
    rolldownOptions: {
      // Document import is built as an entry of its own, at a fixed address and
      // with its exports kept: its PDF reader, pdf.js and pdf.js's worker are
      // part of the program even before a screen imports them, and tests reach
      // the reader inside the real page through it.
      input: {
        index: fileURLToPath(new URL("./ui/index.html", import.meta.url)),
        import: fileURLToPath(new URL("./ui/import/index.ts", import.meta.url)),
      },
      preserveEntrySignatures: "exports-only",
      output: {
        entryFileNames: (chunk) => (chunk.name === "import" ? "assets/import.js" : "assets/[name]-[hash].js"),
      },
    },
  },
  test: {
    root: repoRoot,
    include: ["ui/**/*.test.{ts,tsx}"],
    environment: "node",
    benchmark: { include: ["ui/bench/**/*.bench.ts"] },
  },
});
