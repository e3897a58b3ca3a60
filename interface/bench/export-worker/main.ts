// The window's export reader alone, its worker included, for the figures of bench/export-reading.ts.
import { workerExportReader } from '../../src/service/exportReading';

export interface WorkerFigures {
  ok: boolean;
  ids: number;
  message: string;
  seconds: number;
}

declare global {
  interface Window {
    readChosen(): Promise<WorkerFigures>;
  }
}

window.readChosen = async () => {
  const files = [...(document.querySelector('input')!.files ?? [])];
  const started = performance.now();
  const reading = await workerExportReader(files);
  const seconds = (performance.now() - started) / 1000;
  return reading.ok
    ? { ok: true, ids: reading.fullnames.length, message: '', seconds }
    : { ok: false, ids: 0, message: reading.message, seconds };
};
