// What the Word and PowerPoint readers share: package relationships and the
// list of monospace fonts that mark code.

import { attr, childrenNamed, parseXml } from "./xml";

export interface Relationship {
  /** The part's path inside the package. */
  target: string;
  /** The relationship type URI, or "" when missing. */
  type: string;
}

/** Relationship id to target; external targets (web links) are not parts and are left out. */
export function readRelationships(text: string | undefined, base: string): Map<string, Relationship> {
  const map = new Map<string, Relationship>();
  if (text === undefined) return map;
  const root = parseXml(text, "relationships");
  for (const rel of childrenNamed(root, "Relationship")) {
    const id = attr(rel, "Id");
    const target = attr(rel, "Target");
    if (!id || !target || attr(rel, "TargetMode") === "External") continue;
    map.set(id, { target: resolvePath(base, target), type: attr(rel, "Type") ?? "" });
  }
  return map;
}

/** A target against a base folder: "/" starts at the package root, ".." goes up, "." stays. */
export function resolvePath(base: string, target: string): string {
  const segments = target.startsWith("/") ? [] : base.split("/").filter((segment) => segment !== "");
  for (const segment of target.split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") segments.pop();
    else segments.push(segment);
  }
  return segments.join("/");
}

const MONOSPACE = /courier|consolas|menlo|monaco|mono|source code|fira code|lucida console|inconsolata/i;

export function isMonospaceFont(name: string | null): boolean {
  return name !== null && MONOSPACE.test(name);
}
