import js from "@eslint/js";
import globals from "globals";
import tseslint from "typescript-eslint";
import folders from "./eslint.folders.js";

// The folders of ui/, from the bottom up:
//   store, structure, render, clean, import  pure logic over data: no native bridge, no DOM, no use cases
//   native                                   the bridge to the native core (commands, events, clipboard, SQL)
//   actions                                  use cases that span the store, the renderers and the native side
//   screens/<screen>, screens/shared         what a window shows; a screen uses shared pieces, never another screen
//   app                                      boot, routes and the windows that compose screens
// Tests and test support may reach anywhere.
const PURE = ["store", "structure", "render", "clean", "import"];
const folderSettings = {
  root: "ui",
  units: ["screens"],
  skip: ["\\.(test|bench)\\.tsx?$", "^test-support/", "^bench/"],
};

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**", "build*/**", "core/**", "benchmarks/**", "tests/e2e/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: "module",
      globals: { ...globals.browser },
    },
    rules: {
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      "@typescript-eslint/consistent-type-imports": "error",
      "no-eval": "error",
      "no-implied-eval": "error",
      "no-new-func": "error",
    },
  },
  {
    files: ["ui/**/*.{ts,tsx}"],
    plugins: { folders },
    rules: {
      "folders/boundaries": [
        "error",
        {
          ...folderSettings,
          rules: [
            {
              from: PURE,
              disallow: ["native", "actions", "screens", "app"],
              allowTypeImports: true,
              because: "it is pure logic over data; pass what it needs in.",
            },
            {
              from: ["native"],
              disallow: ["actions", "screens", "app"],
              because: "the bridge serves every screen and knows none.",
            },
            { from: ["actions"], disallow: ["screens", "app"], because: "use cases know no screen." },
            { from: ["screens"], disallow: ["app"], because: "the app composes screens, not the other way round." },
          ],
          siblings: [{ folder: "screens", shared: "shared" }],
        },
      ],
      "folders/no-cycle": ["error", folderSettings],
    },
  },
  {
    files: [
      "vite.config.ts",
      "eslint.config.js",
      "eslint.folders.js",
      "ui/**/*.test.{ts,tsx}",
      "ui/bench/**",
      "ui/test-support/**",
      "tests/screens/**",
    ],
    languageOptions: { globals: { ...globals.node } },
  },
);
