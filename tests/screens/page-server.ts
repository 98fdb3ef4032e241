// Builds the page and the fixture pages and serves them on 127.0.0.1 the way the program serves its page: the content
// security policy and the MIME types come from the program's own web_policy.json, so the browser tests run under
// exactly the policy the program sends.
//
//   /index.html                 the page, built with the project's vite.config.ts
//   /fixtures/<name>.html       a fixture page of tests/screens/fixtures (shared components, a screen on its own)

import { readFileSync } from "node:fs";
import { mkdtemp, readFile, readdir, rm } from "node:fs/promises";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";
import preact from "@preact/preset-vite";
import { build } from "vite";

const POLICY_FILE = fileURLToPath(new URL("../../core/app/web_policy.json", import.meta.url));
const FIXTURES = fileURLToPath(new URL("./fixtures", import.meta.url));

export interface WebPolicy {
  contentSecurityPolicy: string;
  /** Extension with its dot -> Content-Type. */
  mimeTypes: Record<string, string>;
}

export function readWebPolicy(file = POLICY_FILE): WebPolicy {
  const policy = JSON.parse(readFileSync(file, "utf8")) as Partial<WebPolicy>;
  if (typeof policy.contentSecurityPolicy !== "string" || !policy.mimeTypes || typeof policy.mimeTypes !== "object") {
    throw new Error(`${file} lacks "contentSecurityPolicy" or "mimeTypes"`);
  }
  return { contentSecurityPolicy: policy.contentSecurityPolicy, mimeTypes: policy.mimeTypes };
}

async function buildFixtures(outDir: string): Promise<void> {
  const pages = (await readdir(FIXTURES)).filter((name) => name.endsWith(".html"));
  await build({
    configFile: false,
    root: FIXTURES,
    base: "./",
    logLevel: "silent",
    plugins: [preact()],
    build: {
      outDir,
      emptyOutDir: true,
      // As the page: no inline scripts under the policy, every asset its own file.
      modulePreload: { polyfill: false },
      assetsInlineLimit: 0,
      target: "es2022",
      rolldownOptions: {
        input: Object.fromEntries(pages.map((name) => [name.slice(0, -".html".length), join(FIXTURES, name)])),
      },
    },
  });
}

export interface PageServer {
  /** The address of the page's index.html; fixture pages are at "fixtures/<name>.html" beside it. */
  url: string;
  close(): Promise<void>;
}

/** Builds every page into a temporary folder and serves it until `close`. */
export async function servePages(): Promise<PageServer> {
  const policy = readWebPolicy();
  const root = await mkdtemp(join(tmpdir(), "lumiscribe-pages-"));
  await build({
    configFile: fileURLToPath(new URL("../../vite.config.ts", import.meta.url)),
    logLevel: "silent",
    build: { outDir: root },
  });
  await buildFixtures(join(root, "fixtures"));

  const server = createServer(async (request, response) => {
    // Browsers ask for an icon the pages never name; answer it empty rather than log a failure.
    if (request.url === "/favicon.ico") return void response.writeHead(204).end();
    const path = normalize(decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname));
    const file = join(root, path === "/" ? "index.html" : path);
    if (!file.startsWith(root + sep)) return void response.writeHead(403).end();
    try {
      const body = await readFile(file);
      response.writeHead(200, {
        "Content-Type": policy.mimeTypes[extname(file)] ?? "application/octet-stream",
        "Content-Security-Policy": policy.contentSecurityPolicy,
      });
      response.end(body);
    } catch {
      response.writeHead(404, { "Content-Type": "text/plain" }).end("not found");
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/index.html`,
    async close() {
      await new Promise((resolve) => server.close(resolve));
      await rm(root, { recursive: true, force: true });
    },
  };
}
