/** Reads a chosen export in a Web Worker, handing on its progress, so the page stays responsive. */
import type { ExportReader, ExportReading, ReadingProgress } from '../core/redditExport';

export type ReaderMessage = { progress: ReadingProgress } | { reading: ExportReading };

/** One worker per reading, ended with it, so nothing of a large export stays behind. */
export const workerExportReader: ExportReader = (files, onProgress = () => {}) =>
  new Promise((resolve) => {
    const worker = new Worker(new URL('./exportWorker.ts', import.meta.url), { type: 'module' });
    const end = (reading: ExportReading) => {
      worker.terminate();
      resolve(reading);
    };
    worker.addEventListener('message', (event: MessageEvent<ReaderMessage>) => {
      if ('progress' in event.data) onProgress(event.data.progress);
      else end(event.data.reading);
    });
    worker.addEventListener('error', (event) => {
      event.preventDefault();
      end({ ok: false, message: `Veldane could not read the export: ${event.message || 'its reader stopped unexpectedly.'} Try again.` });
    });
    worker.postMessage({ files });
  });
