import { fileURLToPath } from "node:url";
import preact from "@preact/preset-vite";
import { defineConfig } from "vitest/config";

const repoRoot = fileURLToPath(new URL(".", import.meta.url));

export default defineConfig({
  root: fileURLToPath(new URL("./ui", import.meta.url)),
  // The page is served from the app's own scheme, so every asset path stays relative to index.html.
  base: "./",
  plugins: [preact()],
  build: {
    outDir: fileURLToPath(new URL("./dist/ui", import.meta.url)),
    emptyOutDir: true,
    // The content security policy forbids inline scripts: keep every module in its own file.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    target: "es2022",
  },
  test: {
    root: repoRoot,
    include: ["ui/**/*.test.{ts,tsx}"],
    environment: "node",
    benchmark: { include: ["ui/bench/**/*.bench.ts"] },
  },
});
