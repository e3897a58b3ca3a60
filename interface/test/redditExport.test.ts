import { strToU8, zipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { readRedditExport, type ExportFile } from '../src/core/redditExport';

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

const file = (name: string, text: string | Uint8Array): ExportFile => ({ name, bytes: typeof text === 'string' ? strToU8(text) : text });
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
    { name: 'the zip Reddit sends', files: [exportZip()] },
    { name: 'the zip with its tables in a folder', files: [zip('export.zip', { 'export/comments.csv': COMMENTS_CSV, 'export/posts.csv': POSTS_CSV })] },
    { name: 'the two bare CSV files', files: [file('comments.csv', COMMENTS_CSV), file('posts.csv', POSTS_CSV)] },
    { name: 'CSV files renamed by the download, with a byte order mark', files: [file('comments (1).CSV', `\ufeff${COMMENTS_CSV}`), file('posts (1).csv', POSTS_CSV)] },
  ])('takes every post and comment id, and nothing else, from $name', ({ files }) => {
    expect(readRedditExport(files)).toEqual({ ok: true, fullnames: THE_ITEMS, posts: 1, comments: 2 });
  });

  it('counts an item once when the zip and its own CSV are both chosen, and takes ids already written as fullnames', () => {
    const withFullnames = 'id,permalink,title,url\nt3_1abcde,p,t,u\n2zzzzz,p,t,u\n';
    expect(readRedditExport([exportZip(), file('comments.csv', COMMENTS_CSV), file('posts.csv', withFullnames)])).toEqual({
      ok: true,
      fullnames: ['t3_1abcde', 't3_2zzzzz', 't1_k3a9zq', 't1_k1b2c3'],
      posts: 2,
      comments: 2,
    });
  });

  const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]);
  const whole = exportZip().bytes;

  it.each([
    { name: 'an image', files: [file('holiday.png', PNG)], says: /^holiday\.png is not a Reddit data export\. Choose the \.zip file/ },
    { name: 'an image named .csv', files: [file('comments.csv', PNG)], says: /^comments\.csv is not a text file/ },
    { name: 'an empty zip', files: [zip('empty.zip', {})], says: /^empty\.zip holds no comments\.csv or posts\.csv, so it is not a Reddit data export\.$/ },
    { name: 'a zip of other files', files: [zip('photos.zip', { 'a.csv': 'x\n1\n' })], says: /^photos\.zip holds no comments\.csv/ },
    { name: 'a zip cut short', files: [file('export.zip', whole.slice(0, whole.length - 40))], says: /^export\.zip could not be opened as a zip file\. It may be damaged/ },
    { name: 'a CSV with other columns', files: [file('statistics.csv', 'statistic,value\nkarma,12\n')], says: /^statistics\.csv does not have the columns of Reddit's comments\.csv \(id, permalink, link, parent\)/ },
    { name: 'the saved comments, not the written ones', files: [file('saved_comments.csv', SAVED_COMMENTS_CSV)], says: /^saved_comments\.csv does not have the columns/ },
    { name: "a posts.csv in the zip that is not Reddit's", files: [exportZip({ 'posts.csv': 'name\nx\n' })], says: /^posts\.csv in export_sample_user_20250518\.zip does not have the columns/ },
    { name: 'a quoted field that never ends', files: [file('comments.csv', 'id,permalink,link,parent,body\nabc,p,l,t3_x,"never closed\n')], says: /^comments\.csv is not a well-formed CSV file: a quoted field never ends \(row 1\)\.$/ },
    { name: 'a row whose id is not an id', files: [file('posts.csv', 'id,permalink,title,url\nabc,p,t,u\n; DROP,p,t,u\n')], says: /^posts\.csv has "; DROP" where a Reddit id belongs \(row 2\)\.$/ },
    { name: 'a comment id written as a post', files: [file('comments.csv', 'id,permalink,link,parent\nt3_abc,p,l,t3_x\n')], says: /has "t3_abc" where a Reddit id belongs/ },
    { name: 'an export with no items', files: [file('comments.csv', 'id,permalink,link,parent\n'), file('posts.csv', 'id,permalink,title,url\n')], says: /^comments\.csv and posts\.csv list no posts or comments\.$/ },
    { name: 'nothing at all', files: [], says: /^No file was chosen\./ },
  ])('says in a sentence what is wrong with $name', ({ files, says }) => {
    const reading = readRedditExport(files);
    expect(reading.ok).toBe(false);
    expect(!reading.ok && reading.message).toMatch(says);
  });

  it('refuses the whole choice when one of its files is wrong, so no part of it is imported', () => {
    expect(readRedditExport([exportZip(), file('holiday.png', PNG)])).toMatchObject({ ok: false });
  });
});
