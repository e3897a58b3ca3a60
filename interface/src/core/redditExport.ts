/**
 * Reading Reddit's data export: the zip Reddit sends on request, or its comments.csv and
 * posts.csv chosen on their own. Only the ids are taken; Reddit itself says what each item
 * holds now, and whether it is still there.
 */
import { unzipSync } from 'fflate';
import Papa from 'papaparse';

export interface ExportFile {
  name: string;
  bytes: Uint8Array;
}

export type ExportReading =
  | { ok: true; fullnames: string[]; posts: number; comments: number }
  | { ok: false; message: string };

interface Table {
  kind: 'posts' | 'comments';
  prefix: 't1_' | 't3_';
  /** Columns only this table has; `id` and `permalink` begin both. */
  marks: readonly string[];
}

const TABLES: readonly Table[] = [
  { kind: 'posts', prefix: 't3_', marks: ['title', 'url'] },
  { kind: 'comments', prefix: 't1_', marks: ['link', 'parent'] },
];
const SHARED_COLUMNS = ['id', 'permalink'];
const TABLE_FILES = new Set(['posts.csv', 'comments.csv']);
const REDDIT_ID = /^[0-9a-z]{1,13}$/;
const CHOOSE_TEXT = "Choose the .zip file Reddit sent, or the comments.csv or posts.csv inside it.";

const failure = (message: string): ExportReading => ({ ok: false, message });

/** The ids of every post and comment the files list, each once, or what is wrong with them. */
export function readRedditExport(files: readonly ExportFile[]): ExportReading {
  if (files.length === 0) return failure(`No file was chosen. ${CHOOSE_TEXT}`);
  const found = { posts: new Set<string>(), comments: new Set<string>() };
  for (const file of files) {
    const tables = tablesOf(file);
    if ('message' in tables) return failure(tables.message);
    for (const table of tables) {
      const read = readTable(table.name, table.bytes);
      if ('message' in read) return failure(read.message);
      read.ids.forEach((id) => found[read.table.kind].add(id));
    }
  }
  const fullnames = [...found.posts, ...found.comments];
  if (fullnames.length === 0) return failure(`${namesOf(files)} ${files.length === 1 ? 'lists' : 'list'} no posts or comments.`);
  return { ok: true, fullnames, posts: found.posts.size, comments: found.comments.size };
}

const namesOf = (files: readonly ExportFile[]) => files.map((file) => file.name).join(' and ');

/** A zip's own comments.csv and posts.csv, or a CSV file as it is. */
function tablesOf(file: ExportFile): ExportFile[] | { message: string } {
  if (isZip(file.bytes)) return zipTables(file);
  if (/\.csv$/i.test(file.name)) return [file];
  return { message: `${file.name} is not a Reddit data export. ${CHOOSE_TEXT}` };
}

function isZip(bytes: Uint8Array): boolean {
  // Local file header, or the end record alone of an empty archive.
  return bytes[0] === 0x50 && bytes[1] === 0x4b && ((bytes[2] === 3 && bytes[3] === 4) || (bytes[2] === 5 && bytes[3] === 6));
}

const baseName = (path: string) => path.slice(path.lastIndexOf('/') + 1).toLowerCase();

function zipTables(file: ExportFile): ExportFile[] | { message: string } {
  let entries: Record<string, Uint8Array>;
  try {
    // Only the two tables are inflated; the export's other files can be large.
    entries = unzipSync(file.bytes, { filter: (entry) => TABLE_FILES.has(baseName(entry.name)) });
  } catch {
    return { message: `${file.name} could not be opened as a zip file. It may be damaged or only partly downloaded.` };
  }
  const tables = Object.entries(entries).map(([path, bytes]) => ({ name: `${baseName(path)} in ${file.name}`, bytes }));
  if (tables.length === 0) return { message: `${file.name} holds no comments.csv or posts.csv, so it is not a Reddit data export.` };
  return tables;
}

type TableReading = { table: Table; ids: string[] } | { message: string };

function readTable(name: string, bytes: Uint8Array): TableReading {
  let text: string;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return { message: `${name} is not a text file, so it is not Reddit's comments.csv or posts.csv.` };
  }
  const parsed = Papa.parse<Record<string, string | undefined>>(text, {
    header: true,
    delimiter: ',',
    skipEmptyLines: 'greedy',
    transformHeader: (header) => header.trim().toLowerCase(),
  });
  // Rows of too few or too many fields still carry their id; a quote left open swallows the rest.
  const broken = parsed.errors.find((error) => error.type === 'Quotes');
  if (broken) return { message: `${name} is not a well-formed CSV file: a quoted field never ends (row ${Math.max(1, broken.row ?? 1)}).` };
  const columns = parsed.meta.fields ?? [];
  const table = TABLES.find((candidate) => [...SHARED_COLUMNS, ...candidate.marks].every((column) => columns.includes(column)));
  if (!table) {
    return {
      message: `${name} does not have the columns of Reddit's comments.csv (id, permalink, link, parent) or posts.csv (id, permalink, title, url).`,
    };
  }
  const ids: string[] = [];
  for (const [index, row] of parsed.data.entries()) {
    const id = bareId(row.id ?? '', table.prefix);
    if (!REDDIT_ID.test(id)) return { message: `${name} has "${(row.id ?? '').slice(0, 40)}" where a Reddit id belongs (row ${index + 1}).` };
    ids.push(table.prefix + id);
  }
  return { table, ids };
}

/** Reddit writes bare ids; an id already written as a fullname of the right kind is taken too. */
function bareId(value: string, prefix: string): string {
  const id = value.trim();
  return id.startsWith(prefix) ? id.slice(prefix.length) : id;
}
