/**
 * Papa Parse's chunked mode over text that arrives a piece at a time: each piece is parsed as
 * it is written, and only the rows of that piece are handed on. Rows stay arrays of fields, the
 * header row's names beside them: objects per row, and Papa's word on every row of another
 * length, would be made and dropped for each of millions of rows.
 */
import Papa from 'papaparse';

export type CsvRow = readonly string[];

export interface CsvChunk {
  /** The rows after the header row, each its fields in the header's order. */
  rows: CsvRow[];
  errors: Papa.ParseError[];
  /** The names of the header row's columns, trimmed and in lower case, once it has been read. */
  columns: string[];
  /** Characters of the text taken up by whole rows so far; the rest waits for its row to end. */
  parsedTo: number;
}

export interface CsvStream {
  write(text: string): void;
  end(): void;
}

type Listener = (value?: unknown) => void;

/** Papa reads a Node stream by its events alone; this is one that the writer drives. */
export function csvStream(onChunk: (chunk: CsvChunk) => void): CsvStream {
  const listeners = new Map<string, Listener>();
  const input = {
    readable: true,
    read: () => null,
    pause: () => {},
    resume: () => {},
    on: (event: string, listener: Listener) => void listeners.set(event, listener),
    removeListener: (event: string) => void listeners.delete(event),
  };
  let columns: string[] | null = null;
  Papa.parse<string[]>(input as unknown as NodeJS.ReadableStream, {
    header: false,
    delimiter: ',',
    skipEmptyLines: 'greedy',
    chunk: (results) => {
      let rows = results.data;
      if (columns === null && rows.length > 0) {
        columns = rows[0]!.map((name) => name.trim().toLowerCase());
        rows = rows.slice(1);
      }
      onChunk({ rows, errors: results.errors, columns: columns ?? [], parsedTo: results.meta.cursor });
    },
    // Every row has gone through chunk by then.
    complete: () => {},
  });
  return {
    write: (text) => listeners.get('data')?.(text),
    end: () => listeners.get('end')?.(),
  };
}
