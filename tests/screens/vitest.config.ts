// Screens in headless Chromium against the built page, with the native side simulated in Node.
import { fileURLToPath } from "node:url";
import preact from "@preact/preset-vite";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [preact()],
  test: {
    root: fileURLToPath(new URL("../..", import.meta.url)),
    include: ["tests/screens/**/*.test.ts"],
    environment: "node",
    globalSetup: ["tests/screens/global-setup.ts"],
    // Each file drives its own browser; on a small machine they take turns.
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 90_000,
  },
});
