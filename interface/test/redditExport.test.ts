import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
import Papa from 'papaparse';
import { describe, expect, it } from 'vitest';
import { zipTables } from '../src/core/exportZip';
import { MAX_TABLE_IDS, readRedditExport, type ReadingProgress } from '../src/core/redditExport';

// Reddit's own layout: bodies with commas, quotes and line breaks, and columns after the known ones.
const COMMENTS_CSV = [
  'id,permalink,date,ip,subreddit,gildings,link,parent,body,media,edited',
  'k3a9zq,https://www.reddit.com/r/Cooking/comments/abc/x/k3a9zq/,2025-05-18 04:35:32 UTC,,Cooking,0,https://www.reddit.com/r/Cooking/comments/abc/x/,t3_abc,"Salt, then ""rest"" it\nfor an hour",,false',
  'k1b2c3,https://www.reddit.com/r/rust/comments/def/y/k1b2c3/,2021-01-02 10:00:00 UTC,,rust,0,https://www.reddit.com/r/rust/comments/def/y/,t1_zzz,plain,,',
  '',
].join('\r\n');
const POSTS_CSV = [
  'id,permalink,date,ip,subreddit,gildings,title,url,body',
  '1abcde,https://www.reddit.com/r/Bread/comments/1abcde/t/,2019-07-04 12:00:00 UTC,,Bread,0,"My first loaf, finally",https://www.reddit.com/r/Bread/comments/1abcde/t/,',
  '',
].join('\n');
// Other people's comments the account saved: same first columns, never the account's own.
const SAVED_COMMENTS_CSV = 'id,permalink\nqqq111,https://www.reddit.com/r/x/comments/q/qqq111/\n';
const THE_ITEMS = ['t3_1abcde', 't1_k3a9zq', 't1_k1b2c3'];
const NO_TRACES = { upvoted: [], downvoted: [], saved: [], hidden: [] };
const SAVED_IN_EXPORT = { ...NO_TRACES, saved: ['t1_qqq111'] };

const file = (name: string, text: string | Uint8Array) => new File([typeof text === 'string' ? text : new Uint8Array(text)], name);
const zip = (name: string, entries: Record<string, string>) =>
  file(name, zipSync(Object.fromEntries(Object.entries(entries).map(([path, text]) => [path, strToU8(text)]))));

const exportZip = (entries: Record<string, string> = {}) =>
  zip('export_sample_user_20250518.zip', {
    'account_gender.csv': 'account_gender\nunspecified\n',
    'statistics.csv': 'statistic,value\naccount name,sample_user\n',
    'saved_comments.csv': SAVED_COMMENTS_CSV,
    'comments.csv': COMMENTS_CSV,
    'posts.csv': POSTS_CSV,
    ...entries,
  });

describe('reading a Reddit data export', () => {
  it.each([
    { name: 'the zip Reddit sends', files: [exportZip()], traces: SAVED_IN_EXPORT },
    { name: 'the zip with its tables in a folder', files: [zip('export.zip', { 'export/comments.csv': COMMENTS_CSV, 'export/posts.csv': POSTS_CSV })], traces: NO_TRACES },
    { name: 'the two bare CSV files', files: [file('comments.csv', COMMENTS_CSV), file('posts.csv', POSTS_CSV)], traces: NO_TRACES },
    { name: 'CSV files renamed by the download, with a byte order mark', files: [file('comments (1).CSV', `\ufeff${COMMENTS_CSV}`), file('posts (1).csv', POSTS_CSV)], traces: NO_TRACES },
  ])('takes every post and comment id, and the saved ones apart, from $name', async ({ files, traces }) => {
    expect(await readRedditExport(files)).toEqual({ ok: true, fullnames: THE_ITEMS, posts: 1, comments: 2, traces });
  });

  it('takes votes by their direction, saved and hidden items by the file Reddit names them in, skipping a vote without one', async () => {
    const reading = await readRedditExport([exportZip({
      'post_votes.csv': 'id,permalink,direction\nup1,p,up\ndn1,p,down\nnone1,p,\n',
      'comment_votes.csv': 'id,permalink,direction\ncup,p,up\n',
      'saved_posts.csv': 'id,permalink\nsp1,p\n',
      'hidden_posts.csv': 'id,permalink\nhp1,p\nhp2,p\n',
    })]);
    expect(reading).toMatchObject({
      ok: true,
      fullnames: THE_ITEMS,
      traces: { upvoted: ['t3_up1', 't1_cup'], downvoted: ['t3_dn1'], saved: ['t1_qqq111', 't3_sp1'], hidden: ['t3_hp1', 't3_hp2'] },
    });
    // A bare trace file alone is an export too; one with other columns is refused by its name.
    expect(await readRedditExport([file('hidden_posts.csv', 'id,permalink\nhp1,p\n')])).toMatchObject({ ok: true, fullnames: [], traces: { hidden: ['t3_hp1'] } });
    expect(await readRedditExport([file('post_votes.csv', 'id,permalink\nup1,p\n')])).toMatchObject({ ok: false });
  });

  it('counts an item once when the zip and its own CSV are both chosen, and takes ids already written as fullnames', async () => {
    const withFullnames = 'id,permalink,title,url\nt3_1abcde,p,t,u\n2zzzzz,p,t,u\n';
    expect(await readRedditExport([exportZip(), file('comments.csv', COMMENTS_CSV), file('posts.csv', withFullnames)])).toEqual({
      ok: true,
      fullnames: ['t3_1abcde', 't3_2zzzzz', 't1_k3a9zq', 't1_k1b2c3'],
      posts: 2,
      comments: 2,
      traces: SAVED_IN_EXPORT,
    });
  });

  const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]);
  const whole = zipSync({ 'comments.csv': strToU8(COMMENTS_CSV), 'posts.csv': strToU8(POSTS_CSV) });

  it.each([
    { name: 'an image', files: [file('holiday.png', PNG)], says: /^holiday\.png is not a Reddit data export\. Choose the \.zip file/ },
    { name: 'an image named .csv', files: [file('comments.csv', PNG)], says: /^comments\.csv is not a text file/ },
    { name: 'an empty zip', files: [zip('empty.zip', {})], says: /^empty\.zip holds no comments\.csv or posts\.csv, so it is not a Reddit data export\.$/ },
    { name: 'a zip of other files', files: [zip('photos.zip', { 'a.csv': 'x\n1\n' })], says: /^photos\.zip holds no comments\.csv/ },
    { name: 'a zip cut short', files: [file('export.zip', whole.slice(0, whole.length - 40))], says: /^export\.zip could not be opened as a zip file\. It may be damaged/ },
    { name: 'a CSV with other columns', files: [file('statistics.csv', 'statistic,value\nkarma,12\n')], says: /^statistics\.csv does not have the columns of Reddit's comments\.csv \(id, permalink, link, parent\)/ },
    { name: 'a saved-comments file with other columns', files: [file('saved_comments.csv', 'statistic,value\nkarma,12\n')], says: /^saved_comments\.csv does not have the columns/ },
    { name: "a posts.csv in the zip that is not Reddit's", files: [exportZip({ 'posts.csv': 'name\nx\n' })], says: /^posts\.csv in export_sample_user_20250518\.zip does not have the columns/ },
    { name: 'a quoted field that never ends', files: [file('comments.csv', 'id,permalink,link,parent,body\nabc,p,l,t3_x,"never closed\n')], says: /^comments\.csv is not a well-formed CSV file: a quoted field never ends \(row 1\)\.$/ },
    {
      name: 'a quoted field that never ends further down',
      files: [file('comments.csv', 'id,permalink,link,parent,body\nabc,p,l,t3_x,ok\nabd,p,l,t3_x,ok\nabe,p,l,t3_x,"never closed\nmore\n')],
      says: /^comments\.csv is not a well-formed CSV file: a quoted field never ends \(row 3\)\.$/,
    },
    {
      name: 'a quote left open in a large file, which is not read to its end',
      files: [file('comments.csv', `id,permalink,link,parent,body\nabc,p,l,t3_x,ok\nabd,p,l,t3_x,"${'x'.repeat(3_000_000)}`)],
      says: /^comments\.csv is not a well-formed CSV file: row 2 is longer than a million characters\.$/,
    },
    { name: 'a row whose id is not an id', files: [file('posts.csv', 'id,permalink,title,url\nabc,p,t,u\n; DROP,p,t,u\n')], says: /^posts\.csv has "; DROP" where a Reddit id belongs \(row 2\)\.$/ },
    { name: 'a comment id written as a post', files: [file('comments.csv', 'id,permalink,link,parent\nt3_abc,p,l,t3_x\n')], says: /has "t3_abc" where a Reddit id belongs/ },
    { name: 'an export with no items', files: [file('comments.csv', 'id,permalink,link,parent\n'), file('posts.csv', 'id,permalink,title,url\n')], says: /^comments\.csv and posts\.csv list no posts or comments\.$/ },
    { name: 'nothing at all', files: [], says: /^No file was chosen\./ },
  ])('says in a sentence what is wrong with $name', async ({ files, says }) => {
    const reading = await readRedditExport(files);
    expect(reading.ok).toBe(false);
    expect(!reading.ok && reading.message).toMatch(says);
  });

  it('refuses the whole choice when one of its files is wrong, so no part of it is imported', async () => {
    expect(await readRedditExport([exportZip(), file('holiday.png', PNG)])).toMatchObject({ ok: false });
  });
});

/** Rewrites what the zip's directory says of one entry's sizes, leaving its bytes as they are. */
function claiming(zipped: Uint8Array, path: string, claim: { size?: number; packedSize?: number }): Uint8Array {
  const bytes = zipped.slice();
  const view = new DataView(bytes.buffer);
  for (let at = bytes.length - 46; at >= 0; at -= 1) {
    if (view.getUint32(at, true) !== 0x02014b50) continue;
    const name = strFromU8(bytes.subarray(at + 46, at + 46 + view.getUint16(at + 28, true)));
    if (name !== path) continue;
    if (claim.packedSize !== undefined) view.setUint32(at + 20, claim.packedSize, true);
    if (claim.size !== undefined) view.setUint32(at + 24, claim.size, true);
    return bytes;
  }
  throw new Error(`no ${path} in the directory`);
}

const tables = (entries: Record<string, string>) =>
  zipSync(Object.fromEntries(Object.entries(entries).map(([path, text]) => [path, strToU8(text)])));
const OTHER_COMMENTS = 'id,permalink,link,parent\nzzz999,p,l,t3_x\n';

describe('which tables of a zip are read', () => {
  it.each<{ name: string; entries: Record<string, string> }>([
    { name: 'at the top level', entries: { 'comments.csv': COMMENTS_CSV, 'posts.csv': POSTS_CSV } },
    { name: 'inside one top folder', entries: { 'export_user/comments.csv': COMMENTS_CSV, 'export_user/posts.csv': POSTS_CSV } },
    { name: 'with copies nested deeper, which are left alone', entries: { 'a/b/comments.csv': OTHER_COMMENTS, 'comments.csv': COMMENTS_CSV, 'posts.csv': POSTS_CSV } },
    { name: 'with a second copy, which is left alone', entries: { 'comments.csv': COMMENTS_CSV, 'posts.csv': POSTS_CSV, 'again/comments.csv': OTHER_COMMENTS } },
    { name: 'with a second copy in another folder', entries: { 'one/comments.csv': COMMENTS_CSV, 'one/posts.csv': POSTS_CSV, 'two/comments.csv': OTHER_COMMENTS } },
  ])('takes the one comments.csv and posts.csv $name', async ({ entries }) => {
    const seen: ReadingProgress[] = [];
    expect(await readRedditExport([file('export.zip', tables(entries))], (progress) => seen.push(progress))).toEqual({
      ok: true,
      fullnames: THE_ITEMS,
      posts: 1,
      comments: 2,
      traces: NO_TRACES,
    });
    expect(seen[0]).toEqual({ file: 'export.zip', percent: 0 });
    expect(seen.at(-1)).toEqual({ file: 'export.zip', percent: 100 });
  });

  it('finds no tables when they are only nested deeper or at the root of an empty folder name', async () => {
    const reading = await readRedditExport([file('deep.zip', tables({ 'a/b/comments.csv': COMMENTS_CSV, '/posts.csv': POSTS_CSV }))]);
    expect(reading).toEqual({ ok: false, message: 'deep.zip holds no comments.csv or posts.csv, so it is not a Reddit data export.' });
  });
});

describe('what a zip may unpack to', () => {
  const both = tables({ 'comments.csv': COMMENTS_CSV, 'posts.csv': POSTS_CSV });

  it.each([
    {
      name: 'tables that together would pass 500 MB',
      bytes: claiming(claiming(both, 'comments.csv', { size: 400_000_000 }), 'posts.csv', { size: 100_400_000 }),
      says: "This export's comments.csv and posts.csv would be 500 MB once unpacked, more than Veldane reads (500 MB).",
    },
    {
      name: 'one table that would pass 500 MB on its own',
      bytes: claiming(tables({ 'x/comments.csv': COMMENTS_CSV }), 'x/comments.csv', { size: 3_200_000_000 }),
      says: "This export's comments.csv would be 3200 MB once unpacked, more than Veldane reads (500 MB).",
    },
    {
      name: 'an entry of over 50 MB packed more than 100 to 1',
      bytes: claiming(both, 'posts.csv', { size: 256_000_000, packedSize: 2_000_000 }),
      says: "This export's posts.csv is packed in a way Reddit's exports are not, so Veldane did not open it.",
    },
    {
      name: 'an entry that unpacks to more than its directory says',
      bytes: claiming(both, 'comments.csv', { size: 100 }),
      says: "This export's comments.csv is packed in a way Reddit's exports are not, so Veldane did not open it.",
    },
    {
      name: 'an entry whose packed bytes run past the end of the file',
      bytes: claiming(both, 'comments.csv', { packedSize: 40_000_000 }),
      says: 'export.zip could not be opened as a zip file. It may be damaged or only partly downloaded.',
    },
  ])('refuses $name, before reading any of it', async ({ bytes, says }) => {
    expect(await readRedditExport([file('export.zip', bytes)])).toEqual({ ok: false, message: says });
  });

  it.each([
    { size: 50_000_000, packedSize: 1_000, packed: false },
    { size: 50_000_001, packedSize: 1_000, packed: true },
    { size: 100_000_000, packedSize: 1_000_000, packed: false },
    { size: 100_000_001, packedSize: 1_000_000, packed: true },
  ])('counts $size bytes packed into $packedSize as packed the wrong way: $packed', async ({ size, packedSize, packed }) => {
    const bytes = claiming(both, 'comments.csv', { size, packedSize });
    const read = await zipTables(new File([new Uint8Array(bytes)], 'export.zip'));
    expect(read.ok ? null : read.problem).toEqual(packed ? { kind: 'packed', table: 'comments.csv' } : null);
  });
});

describe('how many ids a table may list', () => {
  const header = 'id,permalink,link,parent\n';
  /** A comments table of this many rows, each a different id. */
  const commentsOf = (rows: number) => header + Array.from({ length: rows }, (_, index) => `${index.toString(36)},p,l,t3_x\n`).join('');
  /** The file, with how many of its bytes were read. */
  function counted(name: string, bytes: Uint8Array) {
    const whole = file(name, bytes);
    const source = { name, size: whole.size, read: 0, slice: (start: number, end: number) => ((source.read += end - start), whole.slice(start, end)) };
    return source;
  }
  const TOO_MANY = 'lists more than a million items, more than Veldane reads; nothing was imported from it.';

  it('reads a table of a million ids', async () => {
    expect(await readRedditExport([file('comments.csv', commentsOf(MAX_TABLE_IDS))])).toMatchObject({ ok: true, comments: MAX_TABLE_IDS });
  }, 30_000);

  it.each([
    { name: 'comments.csv', bytes: strToU8(commentsOf(3 * MAX_TABLE_IDS)), says: `comments.csv ${TOO_MANY}` },
    { name: 'export.zip', bytes: zipSync({ 'comments.csv': strToU8(commentsOf(3 * MAX_TABLE_IDS)) }), says: `comments.csv in export.zip ${TOO_MANY}` },
  ])('refuses $says, without reading it to its end', async ({ name, bytes, says }) => {
    const source = counted(name, bytes);
    expect(await readRedditExport([source])).toEqual({ ok: false, message: says });
    expect(source.read).toBeLessThan(source.size / 2);
  }, 30_000);
});

describe('the sample export', () => {
  it('gives the ids that parsing its whole tables at once gives, in the same order', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'veldane-export-'));
    try {
      const path = join(folder, 'export.zip');
      const written = spawnSync(process.execPath, [join(__dirname, '..', '..', 'tools', 'sample-reddit', 'export.mjs'), '--out', path], { encoding: 'utf8' });
      expect(written.status, written.stderr).toBe(0);
      const bytes = readFileSync(path);
      const whole = unzipSync(bytes);
      const idsOf = (name: string, prefix: string) =>
        Papa.parse<{ id: string }>(strFromU8(whole[name]!), { header: true, skipEmptyLines: 'greedy' }).data.map((row) => prefix + row.id);
      const posts = idsOf('posts.csv', 't3_');
      const comments = idsOf('comments.csv', 't1_');
      expect(posts.length + comments.length).toBeGreaterThan(1_000);
      expect(await readRedditExport([file('export.zip', bytes)])).toEqual({
        ok: true,
        fullnames: [...posts, ...comments],
        posts: posts.length,
        comments: comments.length,
        traces: NO_TRACES,
      });
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  }, 60_000);
});
