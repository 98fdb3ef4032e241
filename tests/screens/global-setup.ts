// Builds the pages once for every screen test file and serves them on 127.0.0.1 under the program's policy.
import type { TestProject } from "vitest/node";
import { servePages } from "./page-server";

declare module "vitest" {
  export interface ProvidedContext {
    pageUrl: string;
  }
}

export default async function setup(project: TestProject) {
  const server = await servePages();
  project.provide("pageUrl", server.url);
  return () => server.close();
}
