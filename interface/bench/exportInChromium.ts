/**
 * The window's export reader in Chromium: the page of bench/export-worker, its worker as the
 * window starts it, a file chosen through its input. Memory is the peak resident size of the
 * page's renderer process, where the worker runs, counted from just before the reading.
 */
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser } from '../e2e/browser';
import { serveStatic } from '../e2e/staticServer';
import { INTERFACE_DIR } from '../test/liveServices';
import type { WorkerFigures } from './export-worker/main';

export interface Figures {
  seconds: number;
  /** Null where the processor time is not the reader's alone. */
  cpuSeconds: number | null;
  peak: number;
  growth: number;
  ids: number;
  message: string;
}

const PAGE_DIR = join(INTERFACE_DIR, 'node_modules', '.bench-export-worker');
const KB = 1024;

function buildPage(): void {
  const vite = join(INTERFACE_DIR, 'node_modules', 'vite', 'bin', 'vite.js');
  const built = spawnSync(process.execPath, [vite, 'build', '--logLevel', 'warn', '--config', join(INTERFACE_DIR, 'bench', 'export-worker', 'vite.config.ts')], {
    cwd: INTERFACE_DIR,
    stdio: 'inherit',
    env: { ...process.env, NODE_ENV: 'production' },
  });
  if (built.status !== 0) throw new Error('Building the export figures page failed (see above).');
}

/** Each process's parent, from /proc. */
function parents(): Map<number, number> {
  const found = new Map<number, number>();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      // The name in brackets may hold spaces; the parent is the second field after it.
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      found.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // Gone since the listing.
    }
  }
  return found;
}

/** The renderer processes of the Chromium this process started. */
function renderers(): number[] {
  const parentOf = parents();
  const ours = (pid: number): boolean => {
    for (let at = parentOf.get(pid); at !== undefined && at > 1; at = parentOf.get(at)) if (at === process.pid) return true;
    return false;
  };
  return [...parentOf.keys()].filter((pid) => ours(pid) && readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer'));
}

const statusKb = (pid: number, field: string) => Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) * KB;

export async function chromiumFigures(path: string): Promise<Figures> {
  buildPage();
  const server = await serveStatic(PAGE_DIR);
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`${server.origin}/index.html`);
    await page.getByLabel('Reddit data export file').setInputFiles(path);
    const pids = renderers();
    // Writing 5 sets a process's peak back to what it holds now.
    for (const pid of pids) writeFileSync(`/proc/${pid}/clear_refs`, '5');
    const before = new Map(pids.map((pid) => [pid, statusKb(pid, 'VmRSS')]));
    const read: WorkerFigures = await page.evaluate(() => window.readChosen());
    const peaks = pids.map((pid) => ({ peak: statusKb(pid, 'VmHWM'), growth: statusKb(pid, 'VmHWM') - (before.get(pid) ?? 0) }));
    const busiest = peaks.reduce((most, next) => (next.growth > most.growth ? next : most));
    return { seconds: read.seconds, cpuSeconds: null, peak: busiest.peak, growth: busiest.growth, ids: read.ids, message: read.message };
  } finally {
    await browser.close();
    await server.close();
  }
}
