import js from "@eslint/js";
import globals from "globals";
import tseslint from "typescript-eslint";

// Folders of pure logic over data: they must never reach into the screens.
const pureFolders = ["ui/store/**", "ui/structure/**", "ui/render/**", "ui/clean/**", "ui/import/**"];
// The bridge files in ui/render talk to the native side and are exempt.
const bridgeFiles = ["ipc", "bridge", "events", "clipboard", "copy", "shell"].map((name) => `ui/render/${name}.ts`);
const screensImport = {
  group: ["**/screens", "**/screens/**"],
  message: "Pure modules must not import screens.",
};

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**", "build*/**", "core/**", "tests/**", "benchmarks/**"] },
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
    files: pureFolders,
    ignores: bridgeFiles,
    rules: {
      "no-restricted-imports": ["error", { patterns: [screensImport] }],
    },
  },
  {
    files: ["vite.config.ts", "eslint.config.js", "ui/**/*.test.{ts,tsx}", "ui/bench/**", "ui/test-support/**"],
    languageOptions: { globals: { ...globals.node } },
  },
);
