/**
 * How long reading a large data export takes and how much memory it needs: an export in
 * Reddit's layout with 100,000 comments (about 60 MB of CSV), read by the page's own reader
 * from a file on disk, in Node in a fresh process so that its peak memory is the reader's.
 * Target: the ids in under 10 s, memory growing by less than 200 MB.
 */
import { spawnSync } from 'node:child_process';
import { mkdtempSync, openAsBlob, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { strToU8, zipSync } from 'fflate';
import { readRedditExport } from '../src/core/redditExport';

const COMMENTS = 100_000;
const POSTS = 5_000;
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
function exportZip(): { zip: Uint8Array; csvBytes: number } {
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
  return { zip, csvBytes: tables['comments.csv'].length + tables['posts.csv'].length };
}

interface Figures {
  seconds: number;
  cpuSeconds: number;
  growth: number;
  comments: number;
  posts: number;
}

/** Runs in the fresh process: reads the export and prints one JSON line of figures. */
async function measure(path: string): Promise<void> {
  const blob = await openAsBlob(path);
  const before = process.memoryUsage().rss;
  const started = performance.now();
  const cpuBefore = process.cpuUsage();
  const reading = await readRedditExport([{ name: 'export.zip', size: blob.size, slice: (start, end) => blob.slice(start, end) }]);
  const seconds = (performance.now() - started) / 1000;
  const cpu = process.cpuUsage(cpuBefore);
  const peak = process.resourceUsage().maxRSS * 1024;
  if (!reading.ok) throw new Error(reading.message);
  const cpuSeconds = (cpu.user + cpu.system) / 1e6;
  const figures: Figures = { seconds, cpuSeconds, growth: peak - before, comments: reading.comments, posts: reading.posts };
  console.log(JSON.stringify(figures));
}

function run(): void {
  const folder = mkdtempSync(join(tmpdir(), 'veldane-export-bench-'));
  try {
    const path = join(folder, 'export.zip');
    const { zip, csvBytes } = exportZip();
    writeFileSync(path, zip);
    const child = spawnSync(process.execPath, [process.argv[1]!, '--measure', path], { encoding: 'utf8' });
    if (child.status !== 0) throw new Error(child.stderr);
    const { seconds, cpuSeconds, growth, comments, posts } = JSON.parse(child.stdout) as Figures;
    console.log('Export reading in Node 20, a fresh process, from a file on disk: the page\'s reader as its worker runs it');
    console.log(`export: ${COMMENTS} comments and ${POSTS} posts, ${(csvBytes / MB).toFixed(1)} MB of CSV in Reddit's layout, ${(zip.length / MB).toFixed(1)} MB zipped`);
    // On a busy machine the time on the clock runs ahead of the processor time the reading took.
    console.log('ids        seconds   cpu seconds   target s   memory growth MB   target MB   within targets');
    const within = seconds < TARGET_SECONDS && growth < TARGET_GROWTH_MB * MB;
    console.log(
      `${String(comments + posts).padEnd(10)} ${seconds.toFixed(2).padStart(7)}   ${cpuSeconds.toFixed(2).padStart(11)}   ${String(TARGET_SECONDS).padStart(8)}   ${(growth / MB).toFixed(0).padStart(16)}   ${String(TARGET_GROWTH_MB).padStart(9)}   ${within ? 'yes' : 'NO'}`,
    );
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

if (process.argv[2] === '--measure') await measure(process.argv[3]!);
else run();
