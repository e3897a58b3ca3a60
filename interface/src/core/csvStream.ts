/**
 * Papa Parse's chunked mode over text that arrives a piece at a time: each piece is parsed as
 * it is written, and only the rows of that piece are handed on.
 */
import Papa from 'papaparse';

export type CsvRow = Record<string, string | undefined>;

export interface CsvChunk {
  rows: CsvRow[];
  errors: Papa.ParseError[];
  /** The columns of the header row, once it has been read. */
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
  Papa.parse<CsvRow>(input as unknown as NodeJS.ReadableStream, {
    header: true,
    delimiter: ',',
    skipEmptyLines: 'greedy',
    transformHeader: (header) => header.trim().toLowerCase(),
    chunk: (results) =>
      onChunk({ rows: results.data, errors: results.errors, columns: results.meta.fields ?? [], parsedTo: results.meta.cursor }),
    // Every row has gone through chunk by then.
    complete: () => {},
  });
  return {
    write: (text) => listeners.get('data')?.(text),
    end: () => listeners.get('end')?.(),
  };
}
