// XML parts of Office packages, parsed with the platform's DOMParser and
// walked by local name only, so that namespace prefixes never matter.

import { xmlDamaged } from "./errors";

/**
 * Office parts never declare a document type. One that does may define
 * entities that expand to gigabytes, so it is refused before parsing; the
 * check reads only the prolog (declarations, comments, processing
 * instructions and whitespace before the root element).
 */
function declaresDoctype(text: string): boolean {
  let at = text.charCodeAt(0) === 0xfeff ? 1 : 0;
  for (;;) {
    while (at < text.length && " \t\r\n".includes(text[at])) at++;
    if (text.startsWith("<?", at)) {
      const end = text.indexOf("?>", at + 2);
      if (end < 0) return false;
      at = end + 2;
    } else if (text.startsWith("<!--", at)) {
      const end = text.indexOf("-->", at + 4);
      if (end < 0) return false;
      at = end + 3;
    } else {
      return text.startsWith("<!", at);
    }
  }
}

const PARSER_ERROR_NAMESPACES = [
  "http://www.w3.org/1999/xhtml",
  "http://www.mozilla.org/newlayout/xml/parsererror.xml",
];

/**
 * The document element of an XML part. `what` names the part in the message.
 * Browsers answer malformed XML with a partial tree plus a "parsererror"
 * element instead of throwing; reading such a tree would silently drop the
 * rest of the part, so it counts as unreadable.
 */
export function parseXml(text: string, what: string): Element {
  if (declaresDoctype(text)) throw xmlDamaged(what);
  let doc: Document;
  try {
    doc = new DOMParser().parseFromString(text, "text/xml");
  } catch (error) {
    throw xmlDamaged(what, error);
  }
  const root = doc.documentElement;
  if (!root || root.localName === "parsererror") throw xmlDamaged(what);
  for (const namespace of PARSER_ERROR_NAMESPACES) {
    if (doc.getElementsByTagNameNS(namespace, "parsererror").length > 0) throw xmlDamaged(what);
  }
  return root;
}

export function firstChild(element: Element, name: string): Element | null {
  for (let child = element.firstElementChild; child; child = child.nextElementSibling) {
    if (child.localName === name) return child;
  }
  return null;
}

export function childrenNamed(element: Element, name: string): Element[] {
  const out: Element[] = [];
  for (let child = element.firstElementChild; child; child = child.nextElementSibling) {
    if (child.localName === name) out.push(child);
  }
  return out;
}

/**
 * Visits the descendants of `root` depth first in document order, without
 * recursion (a crafted file may nest elements deeper than the call stack).
 * `visit` answers whether to descend into the element it was given, or
 * "stop" to end the walk.
 */
export function walkElements(root: Element, visit: (element: Element) => boolean | "stop"): void {
  let node = root.firstElementChild;
  while (node) {
    const descend = visit(node);
    if (descend === "stop") return;
    let next: Element | null = descend ? node.firstElementChild : null;
    while (!next && node && node !== root) {
      next = node.nextElementSibling;
      if (!next) {
        node = node.parentElement;
        if (node === root) node = null;
      }
    }
    node = next;
  }
}

/** First descendant with the local name, depth first in document order. */
export function firstDescendant(element: Element, name: string): Element | null {
  let found: Element | null = null;
  walkElements(element, (child) => {
    if (child.localName !== name) return true;
    found = child;
    return "stop";
  });
  return found;
}

export function descendantsNamed(element: Element, name: string): Element[] {
  const out: Element[] = [];
  walkElements(element, (child) => {
    if (child.localName === name) out.push(child);
    return true;
  });
  return out;
}

/** An attribute matched by local name, full name, or a full name ending in ":" and the name. */
export function attr(element: Element | null, name: string): string | null {
  if (!element) return null;
  // Office parts write attributes with their element's prefix (w:val on w:pStyle): ask for that name directly.
  const direct = element.getAttribute(element.prefix ? `${element.prefix}:${name}` : name);
  if (direct !== null) return direct;
  const suffix = ":" + name;
  const attributes = element.attributes;
  for (let i = 0; i < attributes.length; i++) {
    const attribute = attributes[i];
    if (attribute.localName === name || attribute.name === name || attribute.name.endsWith(suffix)) {
      return attribute.value;
    }
  }
  return null;
}

/** The `val` attribute of the first child with the local name. */
export function childVal(element: Element | null, name: string): string | null {
  return element ? attr(firstChild(element, name), "val") : null;
}
