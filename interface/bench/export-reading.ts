/**
 * How long reading a data export takes and how much memory it needs, read by the page's own
 * reader from a file on disk: in Node in a fresh process, so that its peak memory is the
 * reader's, and in Chromium through the window's worker, measured as the peak of the page's
 * renderer process. Three exports: Reddit's layout with 100,000 comments (about 60 MB of CSV),
 * a comments.csv of a million ids (the most a table may list), and a zip of 118 kB that
 * unpacks to 49 MB. Target for the first: the ids in under 10 s, memory growing by less than
 * 200 MB.
 */
import { spawnSync } from 'node:child_process';
import { closeSync, mkdtempSync, openAsBlob, openSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { strToU8, zipSync } from 'fflate';
import { readRedditExport } from '../src/core/redditExport';
import { chromiumFigures, type Figures } from './exportInChromium';

const COMMENTS = 100_000;
const POSTS = 5_000;
const MILLION = 1_000_000;
const TARGET_SECONDS = 10;
const TARGET_GROWTH_MB = 200;
const MB = 1_000_000;
const WORDS = 'the a phone battery update screen thanks really think would could recipe garlic kitten compiler types release, "quoted"'.split(' ');

function random(seed: number) {
  return () => (seed = (seed * 1_103_515_245 + 12_345) % 2 ** 31) / 2 ** 31;
}

const field = (value: string) => (/[",\r\n]/.test(value) ? `"${value.replace(/"/g, '""')}"` : value);
const csv = (columns: string[], rows: string[][]) => `${[columns, ...rows].map((row) => row.map(field).join(',')).join('\r\n')}\r\n`;

/** Comments of a few sentences, some over several lines, as people write them. */
function realisticZip(path: string): string {
  const next = random(7);
  const text = (words: number) => Array.from({ length: words }, () => WORDS[Math.floor(next() * WORDS.length)]).join(next() < 0.02 ? '\n' : ' ');
  const date = (index: number) => `${new Date(Date.UTC(2018, 0, 1) + index * 900_000).toISOString().slice(0, 19).replace('T', ' ')} UTC`;
  const comments = Array.from({ length: COMMENTS }, (_, index) => {
    const id = (2_000_000 + index).toString(36);
    const post = (900_000 + (index % 5_000)).toString(36);
    const link = `https://www.reddit.com/r/typescript/comments/${post}/a_title/`;
    return [id, `${link}${id}/`, date(index), '', 'typescript', '0', link, `t3_${post}`, text(40 + Math.floor(next() * 40)), ''];
  });
  const posts = Array.from({ length: POSTS }, (_, index) => {
    const id = (900_000 + index).toString(36);
    const link = `https://www.reddit.com/r/typescript/comments/${id}/a_title/`;
    return [id, link, date(index), '', 'typescript', '0', text(8), link, text(40)];
  });
  const tables = {
    'comments.csv': strToU8(csv(['id', 'permalink', 'date', 'ip', 'subreddit', 'gildings', 'link', 'parent', 'body', 'media'], comments)),
    'posts.csv': strToU8(csv(['id', 'permalink', 'date', 'ip', 'subreddit', 'gildings', 'title', 'url', 'body'], posts)),
  };
  const zip = zipSync({
    ...tables,
    'statistics.csv': strToU8(csv(['statistic', 'value'], [['account name', 'bench_user']])),
    'saved_comments.csv': strToU8(csv(['id', 'permalink'], [])),
  });
  writeFileSync(path, zip);
  return `${COMMENTS} comments and ${POSTS} posts in Reddit's layout, ${((tables['comments.csv'].length + tables['posts.csv'].length) / MB).toFixed(1)} MB of CSV, ${(zip.length / MB).toFixed(1)} MB zipped`;
}

/** A million comment rows of Reddit's columns, each its own id, written a megabyte at a time. */
function millionIdsCsv(path: string): string {
  const file = openSync(path, 'w');
  let bytes = 0;
  let text = 'id,permalink,link,parent\n';
  for (let index = 0; index < MILLION; index += 1) {
    const id = (40_000_000 + index).toString(36);
    text += `${id},/r/x/comments/abc/t/${id}/,https://www.reddit.com/r/x/comments/abc/t/,t3_abc\n`;
    if (text.length < MB) continue;
    bytes += writeSync(file, text);
    text = '';
  }
  bytes += writeSync(file, text);
  closeSync(file);
  return `comments.csv of ${MILLION.toLocaleString('en-US')} ids, ${(bytes / MB).toFixed(1)} MB`;
}

/** One row many times over: tiny packed, large unpacked. */
function unpacksLargeZip(path: string): string {
  const row = 'abc1234,/r/x/comments/abc/t/abc1234/,https://www.reddit.com/r/x/comments/abc/t/,t3_abc\n';
  const text = `id,permalink,link,parent\n${row.repeat(Math.floor(49 * MB / row.length))}`;
  const zip = zipSync({ 'comments.csv': strToU8(text) }, { level: 9 });
  writeFileSync(path, zip);
  return `a zip of ${(zip.length / 1000).toFixed(0)} kB unpacking to ${(text.length / MB).toFixed(0)} MB`;
}

const EXPORTS = [
  { file: 'export.zip', write: realisticZip, targets: true },
  { file: 'comments.csv', write: millionIdsCsv, targets: false },
  { file: 'unpacks-large.zip', write: unpacksLargeZip, targets: false },
];

/** Runs in the fresh process: reads the export and prints one JSON line of figures. */
async function measure(path: string, name: string): Promise<void> {
  const blob = await openAsBlob(path);
  const before = process.memoryUsage().rss;
  const started = performance.now();
  const cpuBefore = process.cpuUsage();
  const reading = await readRedditExport([{ name, size: blob.size, slice: (start, end) => blob.slice(start, end) }]);
  const seconds = (performance.now() - started) / 1000;
  const cpu = process.cpuUsage(cpuBefore);
  const peak = process.resourceUsage().maxRSS * 1024;
  const figures: Figures = {
    seconds,
    cpuSeconds: (cpu.user + cpu.system) / 1e6,
    peak,
    growth: peak - before,
    ids: reading.ok ? reading.fullnames.length : 0,
    message: reading.ok ? '' : reading.message,
  };
  console.log(JSON.stringify(figures));
}

function nodeFigures(path: string, name: string): Figures {
  const child = spawnSync(process.execPath, [process.argv[1]!, '--measure', path, name], { encoding: 'utf8' });
  if (child.status !== 0) throw new Error(child.stderr);
  return JSON.parse(child.stdout) as Figures;
}

function line(where: string, figures: Figures, targets: boolean): string {
  const within = figures.seconds < TARGET_SECONDS && figures.growth < TARGET_GROWTH_MB * MB;
  const cells = [
    where.padEnd(9),
    String(figures.ids).padStart(8),
    figures.seconds.toFixed(2).padStart(8),
    (figures.cpuSeconds === null ? '-' : figures.cpuSeconds.toFixed(2)).padStart(8),
    (figures.peak / MB).toFixed(0).padStart(8),
    (figures.growth / MB).toFixed(0).padStart(10),
    (targets ? (within ? 'yes' : 'NO') : '-').padStart(14),
  ];
  return `${cells.join('  ')}${figures.message ? `  ${figures.message}` : ''}`;
}

async function run(): Promise<void> {
  const folder = mkdtempSync(join(tmpdir(), 'veldane-export-bench-'));
  try {
    console.log(`Export reading from a file on disk, the page's reader: in Node ${process.versions.node} in a fresh process, and in Chromium through the window's worker (the page's renderer process).`);
    console.log(`Target for the first export: under ${TARGET_SECONDS} s, memory growing by less than ${TARGET_GROWTH_MB} MB. On a busy machine the time on the clock runs ahead of the processor time.`);
    for (const { file, write, targets } of EXPORTS) {
      const path = join(folder, file);
      console.log(`\n${write(path)}`);
      console.log('where          ids   seconds  cpu s   peak MB  growth MB  within targets');
      console.log(line('Node', nodeFigures(path, file), targets));
      console.log(line('Chromium', await chromiumFigures(path), targets));
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

if (process.argv[2] === '--measure') await measure(process.argv[3]!, process.argv[4]!);
else await run();
