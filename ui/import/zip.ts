// Zip packages (Word and PowerPoint files): the entry list from the central
// directory, and extraction of chosen entries within the unpacking budgets.
// Entries are inflated in small steps with the running output checked against
// the size the directory declared, so a package that lies about its sizes
// costs no more time or memory than an honest one.

import { Inflate } from "fflate";
import { MAX_ENTRY_BYTES, MAX_UNPACKED_BYTES, unpackDamaged, unpacksTooLarge } from "./errors";

export interface ZipEntry {
  name: string;
  /** 0 stored, 8 deflated; anything else cannot be read. */
  method: number;
  flags: number;
  compressedSize: number;
  size: number;
  localOffset: number;
}

const EOCD = 0x06054b50;
const ZIP64_LOCATOR = 0x07064b50;
const ZIP64_EOCD = 0x06064b50;
const CENTRAL = 0x02014b50;
const LOCAL = 0x04034b50;
const INFLATE_STEP = 16 * 1024;

class ZipFormatError extends Error {}

const u16 = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8);
const u32 = (b: Uint8Array, at: number) => (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)) >>> 0;
// Exact below 2^53, which covers every offset inside a file we accept.
const u64 = (b: Uint8Array, at: number) => u32(b, at) + u32(b, at + 4) * 0x100000000;

function need(bytes: Uint8Array, at: number, length: number): void {
  if (at < 0 || at + length > bytes.length) throw new ZipFormatError("outside the file");
}

function findEndRecord(bytes: Uint8Array): number {
  // The end record is 22 bytes followed by a comment of at most 65,535 bytes.
  const last = bytes.length - 22;
  const first = Math.max(0, last - 0xffff);
  for (let at = last; at >= first; at--) {
    if (bytes[at] === 0x50 && u32(bytes, at) === EOCD) return at;
  }
  throw new ZipFormatError("no end of central directory");
}

const names = new TextDecoder("utf-8");

/** The central directory's entries in package order. */
export function readZipEntries(bytes: Uint8Array): ZipEntry[] {
  const end = findEndRecord(bytes);
  let count = u16(bytes, end + 10);
  let offset = u32(bytes, end + 16);
  if (end >= 20 && u32(bytes, end - 20) === ZIP64_LOCATOR) {
    const at = u64(bytes, end - 12);
    need(bytes, at, 56);
    if (u32(bytes, at) !== ZIP64_EOCD) throw new ZipFormatError("bad zip64 end record");
    count = u64(bytes, at + 32);
    offset = u64(bytes, at + 48);
  }
  const entries: ZipEntry[] = [];
  // Each header takes at least 46 bytes, so a forged count cannot make this loop outrun the file.
  for (let i = 0; i < count; i++) {
    need(bytes, offset, 46);
    if (u32(bytes, offset) !== CENTRAL) throw new ZipFormatError("bad central header");
    const nameLength = u16(bytes, offset + 28);
    const extraLength = u16(bytes, offset + 30);
    const commentLength = u16(bytes, offset + 32);
    need(bytes, offset + 46, nameLength + extraLength + commentLength);
    const entry: ZipEntry = {
      name: names.decode(bytes.subarray(offset + 46, offset + 46 + nameLength)),
      method: u16(bytes, offset + 10),
      flags: u16(bytes, offset + 8),
      compressedSize: u32(bytes, offset + 20),
      size: u32(bytes, offset + 24),
      localOffset: u32(bytes, offset + 42),
    };
    readZip64Extra(bytes, offset + 46 + nameLength, extraLength, entry);
    entries.push(entry);
    offset += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

/** Sizes and offset too large for 32 bits live in the zip64 extra field, in this order. */
function readZip64Extra(bytes: Uint8Array, start: number, length: number, entry: ZipEntry): void {
  for (let at = start; at + 4 <= start + length;) {
    const id = u16(bytes, at);
    const size = u16(bytes, at + 2);
    if (id === 0x0001) {
      let field = at + 4;
      const limit = Math.min(at + 4 + size, start + length);
      const take = (value: number) => {
        if (value !== 0xffffffff || field + 8 > limit) return value;
        const wide = u64(bytes, field);
        field += 8;
        return wide;
      };
      entry.size = take(entry.size);
      entry.compressedSize = take(entry.compressedSize);
      entry.localOffset = take(entry.localOffset);
      return;
    }
    at += 4 + size;
  }
}

/** Names of all entries, or none when the package cannot be read. */
export function zipEntryNames(bytes: Uint8Array): string[] {
  try {
    return readZipEntries(bytes).map((entry) => entry.name);
  } catch {
    return [];
  }
}

/**
 * Texts (UTF-8) of the wanted entries. Extraction stops at the first wanted
 * entry that would pass the per-entry or the total budget.
 */
export function unzipParts(bytes: Uint8Array, wanted: (name: string) => boolean): Map<string, string> {
  let entries: ZipEntry[];
  try {
    entries = readZipEntries(bytes);
  } catch (error) {
    throw unpackDamaged(error);
  }
  const texts = new Map<string, string>();
  const text = new TextDecoder("utf-8");
  let total = 0;
  for (const entry of entries) {
    if (!wanted(entry.name)) continue;
    total += entry.size;
    if (entry.size > MAX_ENTRY_BYTES || total > MAX_UNPACKED_BYTES) throw unpacksTooLarge();
    let data: Uint8Array;
    try {
      data = extract(bytes, entry);
    } catch (error) {
      throw unpackDamaged(error);
    }
    texts.set(entry.name, text.decode(data));
  }
  return texts;
}

function extract(bytes: Uint8Array, entry: ZipEntry): Uint8Array {
  // Bit 0: encrypted. Such an entry cannot be read without its password.
  if (entry.flags & 1) throw new ZipFormatError("encrypted entry");
  need(bytes, entry.localOffset, 30);
  if (u32(bytes, entry.localOffset) !== LOCAL) throw new ZipFormatError("bad local header");
  const start = entry.localOffset + 30 + u16(bytes, entry.localOffset + 26) + u16(bytes, entry.localOffset + 28);
  need(bytes, start, entry.compressedSize);
  const packed = bytes.subarray(start, start + entry.compressedSize);
  if (entry.method === 0) {
    if (entry.compressedSize !== entry.size) throw new ZipFormatError("stored sizes differ");
    return packed;
  }
  if (entry.method !== 8) throw new ZipFormatError(`compression method ${entry.method}`);
  return inflateBounded(packed, entry.size);
}

/** Inflates at most `size` bytes; more output than that means the directory lied. */
export function inflateBounded(packed: Uint8Array, size: number): Uint8Array {
  const out = new Uint8Array(size);
  let length = 0;
  let finished = false;
  const inflate = new Inflate((chunk, final) => {
    if (length + chunk.length > size) throw new ZipFormatError("entry larger than declared");
    out.set(chunk, length);
    length += chunk.length;
    if (final) finished = true;
  });
  for (let at = 0; at < packed.length && !finished; at += INFLATE_STEP) {
    const next = at + INFLATE_STEP;
    inflate.push(packed.subarray(at, next), next >= packed.length);
  }
  if (!finished) throw new ZipFormatError("deflate stream ends early");
  return out.subarray(0, length);
}
