/**
 * Reading Reddit's data export: the zip Reddit sends on request, or its comments.csv and
 * posts.csv chosen on their own, and the tables of what the account voted on, saved and hid
 * (named by Reddit's file names, since their columns do not tell them apart). Only the ids are taken; Reddit itself says what each item
 * holds now, and whether it is still there. The files are read a slice at a time and parsed as
 * they arrive, so what is kept grows with the number of ids, not with the size of the text.
 */
import { csvStream, type CsvChunk, type CsvRow } from './csvStream';
import { TRACES, type Trace } from './traces';
import {
  entryPieces,
  MAX_UNPACKED_BYTES,
  readBytes,
  READ_SLICE_BYTES,
  zipTables,
  type ByteSource,
  type ZipEntry,
  type ZipProblem,
} from './exportZip';

export type { ByteSource } from './exportZip';

export type ExportReading =
  /** fullnames are the account's posts and comments; traces the fullnames of each trace. */
  | { ok: true; fullnames: string[]; posts: number; comments: number; traces: Record<Trace, string[]> }
  | { ok: false; message: string };

/** How far the reading of one chosen file is. */
export interface ReadingProgress {
  file: string;
  percent: number;
}

export type ExportReader = (files: readonly ByteSource[], onProgress?: (progress: ReadingProgress) => void) => Promise<ExportReading>;

type Kind = 'posts' | 'comments' | Trace;

/** A row's field under a column's name. */
type Field = (row: CsvRow, column: string) => string | undefined;

interface Table {
  /** What a row is, or null for a row to skip. */
  kindOf: (row: CsvRow, field: Field) => Kind | null;
  prefix: 't1_' | 't3_';
  /** Columns only this table has; `id` and `permalink` begin every table. */
  marks: readonly string[];
  /** The file name a table is known by, where its columns do not tell it. */
  file?: string;
}

/** A vote taken back is listed without a direction: nothing to undo. */
const voteOf = (row: CsvRow, field: Field): Kind | null => {
  const direction = field(row, 'direction');
  return direction === 'up' ? 'upvoted' : direction === 'down' ? 'downvoted' : null;
};

const TABLES: readonly Table[] = [
  { kindOf: () => 'posts', prefix: 't3_', marks: ['title', 'url'] },
  { kindOf: () => 'comments', prefix: 't1_', marks: ['link', 'parent'] },
  { kindOf: voteOf, prefix: 't3_', marks: ['direction'], file: 'post_votes.csv' },
  { kindOf: voteOf, prefix: 't1_', marks: ['direction'], file: 'comment_votes.csv' },
  { kindOf: () => 'saved', prefix: 't3_', marks: [], file: 'saved_posts.csv' },
  { kindOf: () => 'saved', prefix: 't1_', marks: [], file: 'saved_comments.csv' },
  { kindOf: () => 'hidden', prefix: 't3_', marks: [], file: 'hidden_posts.csv' },
];
const SHARED_COLUMNS = ['id', 'permalink'];
const REDDIT_ID = /^[0-9a-z]{1,13}$/;
const CHOOSE_TEXT = 'Choose the .zip file Reddit sent, or the comments.csv or posts.csv inside it.';
/** Far longer than any row of Reddit's tables (a post's text is at most 40,000 characters); the message says a million. */
const MAX_ROW_CHARS = 1_000_000;
/** Far beyond any account's history; a table past it is refused before it is read to its end. */
export const MAX_TABLE_IDS = 1_000_000;
/** Text handed to the parser at once: large enough that its own work per call does not count, small enough to be freed young. */
const PARSE_BATCH_CHARS = 1 << 16;
const MB = 1_000_000;

type Found = Record<Kind, Set<string>>;
/** Part of a table's bytes, with how much of the chosen file is read so far. */
type Piece = { ok: true; bytes: Uint8Array; read: number } | { ok: false; message: string };
type Progress = (read: number) => void;

const failure = (message: string): ExportReading => ({ ok: false, message });

/** The ids of every post and comment the files list, each once, or what is wrong with them. */
export const readRedditExport: ExportReader = async (files, onProgress = () => {}) => {
  if (files.length === 0) return failure(`No file was chosen. ${CHOOSE_TEXT}`);
  const found = Object.fromEntries((['posts', 'comments', ...TRACES] as const).map((kind) => [kind, new Set<string>()])) as Found;
  for (const file of files) {
    const problem = await readChosen(file, found, onProgress);
    if (problem) return failure(problem);
  }
  const fullnames = [...found.posts, ...found.comments];
  const traces = Object.fromEntries(TRACES.map((trace) => [trace, [...found[trace]]])) as Record<Trace, string[]>;
  if (fullnames.length === 0 && TRACES.every((trace) => traces[trace].length === 0)) {
    return failure(`${namesOf(files)} ${files.length === 1 ? 'lists' : 'list'} no posts or comments.`);
  }
  return { ok: true, fullnames, posts: found.posts.size, comments: found.comments.size, traces };
};

const namesOf = (files: readonly ByteSource[]) => files.map((file) => file.name).join(' and ');

/** Reads one chosen file into what was found; what is wrong with it, or null. */
async function readChosen(file: ByteSource, found: Found, onProgress: (progress: ReadingProgress) => void): Promise<string | null> {
  let shown = -1;
  const progress = (total: number) => (read: number) => {
    const percent = total > 0 ? Math.min(100, Math.floor((read / total) * 100)) : 100;
    if (percent !== shown) onProgress({ file: file.name, percent: (shown = percent) });
  };
  try {
    if (isZip(await readBytes(file, 0, 4))) return await readZip(file, found, progress);
    if (/\.csv$/i.test(file.name)) return await readTable(file.name, file.name, csvPieces(file), found, progress(file.size));
    return `${file.name} is not a Reddit data export. ${CHOOSE_TEXT}`;
  } catch (error) {
    return `The chosen file could not be read: ${error instanceof Error && error.message ? error.message : 'it may have been moved or deleted.'}`;
  }
}

function isZip(bytes: Uint8Array): boolean {
  // Local file header, or the end record alone of an empty archive.
  return bytes[0] === 0x50 && bytes[1] === 0x4b && ((bytes[2] === 3 && bytes[3] === 4) || (bytes[2] === 5 && bytes[3] === 6));
}

async function* csvPieces(file: ByteSource): AsyncGenerator<Piece> {
  for (let read = 0; read < file.size; ) {
    const bytes = await readBytes(file, read, Math.min(file.size, read + READ_SLICE_BYTES));
    if (bytes.length === 0) return;
    read += bytes.length;
    yield { ok: true, bytes, read };
  }
}

async function readZip(file: ByteSource, found: Found, progress: (total: number) => Progress): Promise<string | null> {
  const tables = await zipTables(file);
  if (!tables.ok) return zipProblemText(file.name, tables.problem);
  if (tables.entries.length === 0) return `${file.name} holds no comments.csv or posts.csv, so it is not a Reddit data export.`;
  const shown = progress(tables.entries.reduce((sum, entry) => sum + entry.packedSize, 0));
  let before = 0;
  for (const entry of tables.entries) {
    const problem = await readTable(`${entry.table} in ${file.name}`, entry.table, zipPieces(file, entry), found, (read) => shown(before + read));
    if (problem) return problem;
    before += entry.packedSize;
  }
  return null;
}

async function* zipPieces(file: ByteSource, entry: ZipEntry): AsyncGenerator<Piece> {
  for await (const piece of entryPieces(file, entry)) yield piece.ok ? piece : { ok: false, message: zipProblemText(file.name, piece.problem) };
}

function zipProblemText(zipName: string, problem: ZipProblem): string {
  switch (problem.kind) {
    case 'damaged':
      return `${zipName} could not be opened as a zip file. It may be damaged or only partly downloaded.`;
    case 'tooLarge':
      return `This export's ${problem.tables.join(' and ')} would be ${Math.round(problem.size / MB)} MB once unpacked, more than Veldane reads (${MAX_UNPACKED_BYTES / MB} MB).`;
    case 'packed':
      return `This export's ${problem.table} is packed in a way Reddit's exports are not, so Veldane did not open it.`;
  }
}

/** One table's ids into what was found, parsed as its pieces arrive; what is wrong with it, or null. */
async function readTable(name: string, fileName: string, pieces: AsyncIterable<Piece>, found: Found, progress: Progress): Promise<string | null> {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  const reader = tableReader(name, fileName, found);
  const parser = csvStream(reader.take);
  let text = '';
  let written = 0;
  // A piece of a packed table may unpack to megabytes: the parser gets at most a batch at once,
  // so the rows it builds for one call stay few whatever the file holds.
  const write = (more: string, force: boolean) => {
    text += more;
    while (text.length >= PARSE_BATCH_CHARS || (force && text.length > 0)) {
      const batch = text.slice(0, PARSE_BATCH_CHARS);
      text = text.slice(batch.length);
      written += batch.length;
      parser.write(batch);
      if (reader.problem()) return;
    }
  };
  progress(0);
  for await (const piece of pieces) {
    if (!piece.ok) return piece.message;
    const decoded = decode(decoder, piece.bytes);
    if (decoded === null) return notText(name);
    write(decoded, false);
    const problem = reader.problem() ?? reader.rowTooLong(written);
    if (problem) return problem;
    progress(piece.read);
  }
  const rest = decode(decoder);
  if (rest === null) return notText(name);
  write(rest, true);
  parser.end();
  return reader.problem() ?? reader.finish();
}

function decode(decoder: TextDecoder, bytes?: Uint8Array): string | null {
  try {
    return bytes ? decoder.decode(bytes, { stream: true }) : decoder.decode();
  } catch {
    return null;
  }
}

const notText = (name: string) => `${name} is not a text file, so it is not Reddit's comments.csv or posts.csv.`;

/** Takes the parser's chunks: finds which table the header names, then keeps each row's id alone. */
function tableReader(name: string, fileName: string, found: Found) {
  let table: Table | null = null;
  let rows = 0;
  let parsedTo = 0;
  let problem: string | null = null;
  let field: Field = () => undefined;

  function take(chunk: CsvChunk): void {
    if (problem) return;
    parsedTo = chunk.parsedTo;
    // Rows of too few or too many fields still carry their id; a quote left open swallows the rest.
    const broken = chunk.errors.find((error) => error.type === 'Quotes');
    if (broken) {
      problem = `${name} is not a well-formed CSV file: a quoted field never ends (row ${rows + Math.max(1, broken.row ?? 1)}).`;
      return;
    }
    if (!table && chunk.columns.length > 0) {
      table = tableOf(chunk.columns, fileName);
      const at = new Map(chunk.columns.map((column, index) => [column, index] as const).reverse());
      field = (row, column) => row[at.get(column) ?? -1];
    }
    if (!table) {
      if (chunk.columns.length > 0) problem = columnsText(name);
      return;
    }
    for (const row of chunk.rows) {
      rows += 1;
      if (rows > MAX_TABLE_IDS) {
        problem = `${name} lists more than a million items, more than Veldane reads; nothing was imported from it.`;
        return;
      }
      const given = field(row, 'id') ?? '';
      const id = bareId(given, table.prefix);
      if (!REDDIT_ID.test(id)) {
        problem = `${name} has "${given.slice(0, 40)}" where a Reddit id belongs (row ${rows}).`;
        return;
      }
      const kind = table.kindOf(row, field);
      if (kind) found[kind].add(table.prefix + id);
    }
  }

  return {
    take,
    problem: () => problem,
    /** A row that has not ended after this much text is no row of Reddit's. */
    rowTooLong: (written: number) =>
      written - parsedTo > MAX_ROW_CHARS ? `${name} is not a well-formed CSV file: row ${rows + 1} is longer than a million characters.` : null,
    finish: () => (table ? null : columnsText(name)),
  };
}

const tableOf = (columns: readonly string[], fileName: string) => {
  const file = fileName.split('/').pop()!.toLowerCase();
  return TABLES.find((candidate) => (candidate.file === undefined || candidate.file === file)
    && [...SHARED_COLUMNS, ...candidate.marks].every((column) => columns.includes(column))) ?? null;
};

const columnsText = (name: string) =>
  `${name} does not have the columns of Reddit's comments.csv (id, permalink, link, parent) or posts.csv (id, permalink, title, url).`;

/** Reddit writes bare ids; an id already written as a fullname of the right kind is taken too. */
function bareId(value: string, prefix: string): string {
  const id = value.trim();
  return id.startsWith(prefix) ? id.slice(prefix.length) : id;
}
