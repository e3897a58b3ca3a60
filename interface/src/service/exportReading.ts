/** Reads a chosen export in a Web Worker, handing on its progress, so the page stays responsive. */
import type { ExportReader, ExportReading, ReadingProgress } from '../core/redditExport';

export type ReaderMessage = { progress: ReadingProgress } | { reading: ExportReading };

const stopped = (reason: string): ExportReading => ({
  ok: false,
  message: `Veldane could not read the export: ${reason.replace(/\.?$/, '.')} Try again.`,
});

/** One worker per reading, ended with it, so nothing of a large export stays behind. */
export const workerExportReader: ExportReader = (files, onProgress = () => {}) =>
  new Promise((resolve) => {
    let worker: Worker | undefined;
    const end = (reading: ExportReading) => {
      worker?.terminate();
      resolve(reading);
    };
    try {
      worker = new Worker(new URL('./exportWorker.ts', import.meta.url), { type: 'module' });
      worker.addEventListener('message', (event: MessageEvent<ReaderMessage>) => {
        if ('progress' in event.data) onProgress(event.data.progress);
        else end(event.data.reading);
      });
      worker.addEventListener('error', (event) => {
        event.preventDefault();
        end(stopped(event.message || 'its reader stopped unexpectedly'));
      });
      worker.postMessage({ files });
    } catch (error) {
      // No worker could start here, or a file could not be handed to it.
      end(stopped(error instanceof Error ? error.message : 'its reader could not start'));
    }
  });
