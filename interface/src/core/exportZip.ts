/**
 * The zip Reddit sends, read from its central directory: which entries are the export's two
 * tables, whether they are safe to unpack, and their bytes inflated a piece at a time.
 */
import { Inflate } from 'fflate';

/** A chosen file read in parts; a page File or Blob is one. */
export interface ByteSource {
  name: string;
  size: number;
  slice(start: number, end: number): { arrayBuffer(): Promise<ArrayBuffer> };
}

export const TABLE_NAMES = [
  'comments.csv',
  'posts.csv',
  'post_votes.csv',
  'comment_votes.csv',
  'saved_posts.csv',
  'saved_comments.csv',
  'hidden_posts.csv',
] as const;
export type TableName = (typeof TABLE_NAMES)[number];

export interface ZipEntry {
  table: TableName;
  path: string;
  method: number;
  flags: number;
  packedSize: number;
  size: number;
  headerOffset: number;
}

/** Reddit's tables together stay far below this; more is a file built to exhaust the page. */
export const MAX_UNPACKED_BYTES = 500_000_000;
/** Entries above this size may not be packed tighter than RATIO_LIMIT to 1. */
export const RATIO_CHECKED_BYTES = 50_000_000;
export const RATIO_LIMIT = 100;
/**
 * Bytes read from the file at once: few enough that each slice, and the text decoded from it,
 * is freed by the young collections instead of piling up until a full one.
 */
export const READ_SLICE_BYTES = 1 << 16;
// Deflate grows a piece at most about 1,032 times, so no inflated piece is much over a megabyte.
const INFLATE_PIECE_BYTES = 1 << 10;
// Far above the directory of an export's few dozen files.
const MAX_DIRECTORY_BYTES = 16 << 20;

const END_RECORD = 0x06054b50;
const DIRECTORY_RECORD = 0x02014b50;
const LOCAL_RECORD = 0x04034b50;
const END_RECORD_BYTES = 22;
const MAX_COMMENT_BYTES = 0xffff;
const STORED = 0;
const DEFLATED = 8;
const ENCRYPTED_FLAG = 1;

export type ZipProblem =
  | { kind: 'damaged' }
  | { kind: 'tooLarge'; tables: TableName[]; size: number }
  | { kind: 'packed'; table: TableName };

export type ZipTables = { ok: true; entries: ZipEntry[] } | { ok: false; problem: ZipProblem };

const damaged: ZipTables = { ok: false, problem: { kind: 'damaged' } };

export async function readBytes(source: ByteSource, start: number, end: number): Promise<Uint8Array> {
  return new Uint8Array(await source.slice(start, end).arrayBuffer());
}

/** The export's tables the directory lists, each once, refused when unpacking them is unsafe. */
export async function zipTables(source: ByteSource): Promise<ZipTables> {
  const tailStart = Math.max(0, source.size - END_RECORD_BYTES - MAX_COMMENT_BYTES);
  const tail = await readBytes(source, tailStart, source.size);
  const end = findEndRecord(tail);
  if (end < 0) return damaged;
  const view = viewOf(tail);
  const directorySize = view.getUint32(end + 12, true);
  const directoryOffset = view.getUint32(end + 16, true);
  if (directorySize > MAX_DIRECTORY_BYTES || directoryOffset + directorySize > tailStart + end) return damaged;
  const entries = tablesIn(await readBytes(source, directoryOffset, directoryOffset + directorySize));
  if (!entries) return damaged;
  const problem = unsafeIn(entries);
  return problem ? { ok: false, problem } : { ok: true, entries };
}

function viewOf(bytes: Uint8Array): DataView {
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

function findEndRecord(tail: Uint8Array): number {
  const view = viewOf(tail);
  for (let at = tail.length - END_RECORD_BYTES; at >= 0; at -= 1) {
    if (view.getUint32(at, true) === END_RECORD) return at;
  }
  return -1;
}

/** The first of each table at the top or inside one top folder; nothing else. */
function tablesIn(directory: Uint8Array): ZipEntry[] | null {
  const view = viewOf(directory);
  const names = new TextDecoder();
  const found = new Map<TableName, ZipEntry>();
  let at = 0;
  while (at + 46 <= directory.length) {
    if (view.getUint32(at, true) !== DIRECTORY_RECORD) return null;
    const nameLength = view.getUint16(at + 28, true);
    const recordEnd = at + 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    if (recordEnd > directory.length) return null;
    const path = names.decode(directory.subarray(at + 46, at + 46 + nameLength));
    const table = tableAt(path);
    if (table && !found.has(table)) {
      found.set(table, {
        table,
        path,
        flags: view.getUint16(at + 8, true),
        method: view.getUint16(at + 10, true),
        packedSize: view.getUint32(at + 20, true),
        size: view.getUint32(at + 24, true),
        headerOffset: view.getUint32(at + 42, true),
      });
    }
    at = recordEnd;
  }
  return [...found.values()];
}

function tableAt(path: string): TableName | null {
  const parts = path.split('/');
  if (parts.length > 2 || (parts.length === 2 && parts[0] === '')) return null;
  const name = parts[parts.length - 1]!.toLowerCase();
  return TABLE_NAMES.find((table) => table === name) ?? null;
}

function unsafeIn(entries: readonly ZipEntry[]): ZipProblem | null {
  const size = entries.reduce((sum, entry) => sum + entry.size, 0);
  if (size > MAX_UNPACKED_BYTES) return { kind: 'tooLarge', tables: entries.map((entry) => entry.table), size };
  const packed = entries.find(
    (entry) =>
      (entry.size > RATIO_CHECKED_BYTES && entry.size > RATIO_LIMIT * entry.packedSize) ||
      (entry.method !== STORED && entry.method !== DEFLATED) ||
      (entry.flags & ENCRYPTED_FLAG) !== 0 ||
      (entry.method === STORED && entry.size !== entry.packedSize),
  );
  return packed ? { kind: 'packed', table: packed.table } : null;
}

export type EntryPiece = { ok: true; bytes: Uint8Array; read: number } | { ok: false; problem: ZipProblem };

const damagedPiece: EntryPiece = { ok: false, problem: { kind: 'damaged' } };

/**
 * The entry's unpacked bytes a piece at a time, each with the packed bytes read so far; an
 * entry that unpacks to more than its directory record says is refused as soon as it does.
 */
export async function* entryPieces(source: ByteSource, entry: ZipEntry): AsyncGenerator<EntryPiece> {
  const start = await dataStart(source, entry);
  if (start === null) return yield damagedPiece;
  const unpack = unpacker(entry.method);
  let unpacked = 0;
  for (let read = 0; read < entry.packedSize; ) {
    const slice = await readBytes(source, start + read, start + Math.min(entry.packedSize, read + READ_SLICE_BYTES));
    if (slice.length === 0) return yield damagedPiece;
    read += slice.length;
    for (let at = 0; at < slice.length; at += INFLATE_PIECE_BYTES) {
      const last = read === entry.packedSize && at + INFLATE_PIECE_BYTES >= slice.length;
      const pieces = unpack(slice.subarray(at, at + INFLATE_PIECE_BYTES), last);
      if (!pieces) return yield damagedPiece;
      for (const bytes of pieces) {
        unpacked += bytes.length;
        if (unpacked > entry.size) return yield { ok: false, problem: { kind: 'packed', table: entry.table } };
        yield { ok: true, bytes, read };
      }
    }
  }
  if (unpacked !== entry.size) yield damagedPiece;
}

/** Unpacks one piece of packed bytes; null when they are not what the method says. */
function unpacker(method: number): (piece: Uint8Array, last: boolean) => Uint8Array[] | null {
  if (method === STORED) return (piece) => [piece];
  const out: Uint8Array[] = [];
  let ended = false;
  const inflate = new Inflate((bytes, final) => {
    out.push(bytes);
    ended ||= final;
  });
  return (piece, last) => {
    try {
      inflate.push(piece, last);
    } catch {
      return null;
    }
    return last && !ended ? null : out.splice(0);
  };
}

/** Where the entry's packed bytes begin, past its local header; null when that header is not there. */
async function dataStart(source: ByteSource, entry: ZipEntry): Promise<number | null> {
  const header = await readBytes(source, entry.headerOffset, entry.headerOffset + 30);
  if (header.length < 30) return null;
  const view = viewOf(header);
  if (view.getUint32(0, true) !== LOCAL_RECORD) return null;
  const start = entry.headerOffset + 30 + view.getUint16(26, true) + view.getUint16(28, true);
  return start + entry.packedSize <= source.size ? start : null;
}
