/**
 * `--export-copies FILE [--format json|csv|html]`: every saved copy written to FILE, through the
 * local service's export, as the window's Export copies does for what its filters show.
 */
import { createWriteStream } from 'node:fs';
import { rename, rm } from 'node:fs/promises';
import { extname, resolve } from 'node:path';
import { Readable } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import type { ExportFormat } from '../src/service/savedCopies';
import { savedExportText } from '../src/words/savedCopies';
import type { Streams } from './report';

export const EXPORT_OPTION = '--export-copies';
const FORMATS: Record<string, ExportFormat> = { json: 'json', csv: 'csv', html: 'html' };
const EXIT = { exported: 0, refused: 2 } as const;
const USE = 'Use veldane-desktop --export-copies FILE, with FILE ending in .json, .csv or .html, or --format json|csv|html.';

export const isExportCommand = (args: readonly string[]): boolean => args[0] === EXPORT_OPTION;

type Request = { ok: true; file: string; format: ExportFormat } | { ok: false; error: string };

/** The file and its format: from --format, else from the file's ending. */
export function readExportRequest(args: readonly string[]): Request {
  const [, file, ...rest] = args;
  if (!file || file.startsWith('--')) return { ok: false, error: `--export-copies needs the file to write. ${USE}` };
  let named: string | undefined;
  for (let i = 0; i < rest.length; i += 1) {
    const [option, inline] = rest[i]!.split(/=(.*)/s, 2) as [string, string | undefined];
    if (option !== '--format') return { ok: false, error: `Unknown option ${option}. Run veldane-desktop --help for the options.` };
    if (named !== undefined) return { ok: false, error: '--format was given twice: give each option once.' };
    named = inline ?? rest[(i += 1)] ?? '';
  }
  const format = FORMATS[(named ?? extname(file).slice(1)).toLowerCase()];
  if (!format) return { ok: false, error: named === undefined ? `Veldane cannot tell the format from the file's name. ${USE}` : '--format must be json, csv or html.' };
  return { ok: true, file: resolve(file), format };
}

interface ExportEnvironment {
  baseUrl: string | undefined;
  token: string | undefined;
  streams: Streams;
  fetch?: typeof fetch;
}

/** Writes beside the file first, so a failed export leaves no half file in its place. */
export async function runCopiesExport(args: readonly string[], { baseUrl, token, streams, fetch: send = fetch }: ExportEnvironment): Promise<number> {
  const refuse = (sentence: string) => {
    streams.err(`${sentence}\n`);
    return EXIT.refused;
  };
  const request = readExportRequest(args);
  if (!request.ok) return refuse(request.error);
  if (!baseUrl) return refuse("The export needs Veldane's local service: run it as veldane-desktop --export-copies FILE.");
  let answer: Response;
  try {
    answer = await send(`${baseUrl}/api/archive/export?format=${request.format}`, { headers: token ? { 'x-veldane-token': token } : {} });
  } catch (failure) {
    return refuse(`Veldane's local service did not answer: ${failure instanceof Error ? failure.message : String(failure)}`);
  }
  if (!answer.ok || !answer.body) {
    const error = ((await answer.json().catch(() => null)) as { error?: unknown } | null)?.error;
    return refuse(typeof error === 'string' ? error : `Veldane's local service could not export the copies (${answer.status}).`);
  }
  const partial = `${request.file}.${process.pid}.part`;
  try {
    await pipeline(Readable.fromWeb(answer.body as import('node:stream/web').ReadableStream), createWriteStream(partial, { flags: 'wx' }));
    await rename(partial, request.file);
  } catch (failure) {
    await rm(partial, { force: true });
    const reason = (failure as NodeJS.ErrnoException).code === 'ENOENT' ? 'its folder does not exist' : failure instanceof Error ? failure.message : String(failure);
    return refuse(`Veldane could not write ${request.file}: ${reason}.`);
  }
  streams.out(`${savedExportText(Number(answer.headers.get('x-veldane-copies') ?? 0), request.file)}\n`);
  return EXIT.exported;
}
