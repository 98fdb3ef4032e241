// Builds the page once for every screen test file and serves it on 127.0.0.1 with the app's content security policy.
import type { TestProject } from "vitest/node";
import { servePage } from "../../ui/test-support/page-server";
import { serveFixture } from "./fixture-server";

declare module "vitest" {
  export interface ProvidedContext {
    pageUrl: string;
    fixturesUrl: string;
  }
}

export default async function setup(project: TestProject) {
  const [page, fixtures] = await Promise.all([servePage(), serveFixture("fixtures")]);
  project.provide("pageUrl", page.url);
  project.provide("fixturesUrl", fixtures.url);
  return async () => {
    await Promise.all([page.close(), fixtures.close()]);
  };
}
