// The saved copies written out for the person to keep: JSON with every field as the history
// keeps it, a CSV a spreadsheet opens safely, or one web page any browser shows offline. Each
// is written a copy at a time, so an export of any size is never held whole.
import { ACTION_LABELS, redditPermalink } from '../contract.mjs';

export const EXPORT_FORMATS = /** @type {const} */ (['json', 'csv', 'html']);
/** @typedef {typeof EXPORT_FORMATS[number]} ExportFormat */

/**
 * @typedef {object} ExportMeta
 * @property {string} exportedAt ISO time
 * @property {number} count how many copies the export holds
 */

/**
 * @typedef {object} ExportWriter
 * @property {string} contentType
 * @property {(meta: ExportMeta) => string} head
 * @property {(recordJson: string, index: number) => string} copy one stored copy, as its JSON text
 * @property {() => string} tail
 */

export const CSV_COLUMNS = ['saved_at', 'service', 'type', 'subreddit', 'title', 'text', 'permalink', 'action', 'item_id'];

/**
 * @typedef {{ id?: string, archivedAt?: string, action?: string, item?: Record<string, any> }} StoredCopy
 */

/** @param {StoredCopy} copy */
function readable(copy) {
  const item = copy.item ?? {};
  const title = item.displayTitle ?? item.title;
  return {
    savedAt: String(copy.archivedAt ?? ''),
    service: String(item.service ?? ''),
    type: String(item.type ?? ''),
    subreddit: String(item.location ?? ''),
    // Set on a copy of a thing the account saved, which anyone may have written.
    author: typeof item.author === 'string' && item.author ? `u/${item.author}` : '',
    title: typeof title === 'string' ? title : '',
    text: String(item.displayBody ?? item.body ?? ''),
    permalink: redditPermalink(item) ?? '',
    action: ACTION_LABELS[/** @type {keyof typeof ACTION_LABELS} */ (copy.action)] ?? String(copy.action ?? ''),
    writtenAt: String(item.createdAt ?? ''),
    itemId: String(item.remoteId ?? item.id ?? ''),
  };
}

// A spreadsheet runs a cell that starts with one of these as a formula.
const FORMULA_START = /^[=+\-@\t\r]/;

/**
 * One CSV field (RFC 4180): a cell a spreadsheet would run is written with a leading
 * apostrophe, and a field with a quote, comma or line break is quoted.
 * @param {string} value
 */
export function csvField(value) {
  const safe = FORMULA_START.test(value) ? `'${value}` : value;
  return /[",\r\n]/.test(safe) ? `"${safe.replaceAll('"', '""')}"` : safe;
}

/** @param {string[]} fields */
const csvLine = (fields) => `${fields.map(csvField).join(',')}\r\n`;

/** @type {ExportWriter} */
const CSV = {
  contentType: 'text/csv; charset=utf-8',
  head: () => csvLine(CSV_COLUMNS),
  copy(recordJson) {
    const copy = readable(JSON.parse(recordJson));
    return csvLine([copy.savedAt, copy.service, copy.type, copy.subreddit, copy.title, copy.text, copy.permalink, copy.action, copy.itemId]);
  },
  tail: () => '',
};

/** @type {ExportWriter} */
const JSON_EXPORT = {
  contentType: 'application/json; charset=utf-8',
  head: ({ exportedAt }) => `{"exportedAt":${JSON.stringify(exportedAt)},"copies":[\n`,
  // The stored text is the copy as the history keeps it, written by JSON.stringify.
  copy: (recordJson, index) => `${index > 0 ? ',\n' : ''}${recordJson}`,
  tail: () => '\n]}\n',
};

/** @param {string} text */
export function htmlText(text) {
  return text.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;').replaceAll('"', '&quot;').replaceAll("'", '&#39;');
}

// One format for every date of an export: making one per date took most of a web page's time.
const DATE_FORMAT = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric' });

/** @param {string} iso */
function shownDate(iso) {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? '-' : DATE_FORMAT.format(date);
}

const PAGE_STYLE = `body{margin:0;background:#f5f7fb;color:#172033;font:15px/1.5 system-ui,-apple-system,"Segoe UI",sans-serif}
main{max-width:860px;margin:0 auto;padding:32px 20px 48px}
h1{margin:0 0 4px;font-size:26px}
.meta{margin:0 0 24px;color:#5b6478}
article{margin:0 0 16px;padding:16px 18px;border:1px solid #dfe4ee;border-radius:12px;background:#fff}
h2{margin:0 0 6px;font-size:17px;overflow-wrap:anywhere}
.facts{margin:0 0 10px;color:#5b6478;font-size:13px}
.text{margin:0 0 10px;white-space:pre-wrap;overflow-wrap:anywhere}
article>p:last-child{margin-bottom:0}
a{color:#1d4ed8}
@media (prefers-color-scheme:dark){body{background:#0f1623;color:#e6eaf2}article{background:#172033;border-color:#2a3650}.meta,.facts{color:#a3adc2}a{color:#8ab4ff}}`;

/** @type {ExportWriter} */
const HTML = {
  contentType: 'text/html; charset=utf-8',
  head: ({ exportedAt, count }) => `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Veldane saved copies</title>
<style>${PAGE_STYLE}</style>
</head>
<body>
<main>
<h1>Veldane saved copies</h1>
<p class="meta">Exported ${htmlText(shownDate(exportedAt))}: ${count === 1 ? '1 copy' : `${count.toLocaleString('en-US')} copies`}.</p>
`,
  copy(recordJson) {
    const copy = readable(JSON.parse(recordJson));
    // A comment has no title; its text follows at once, so the heading says what it is.
    const heading = copy.title || `${copy.type === 'post' ? 'Post' : 'Comment'}${copy.subreddit ? ` in ${copy.subreddit}` : ''}`;
    const facts = [copy.subreddit, copy.author && `by ${copy.author}`, `written ${shownDate(copy.writtenAt)}`, `saved ${shownDate(copy.savedAt)}`, copy.action].filter(Boolean).map(htmlText).join(' · ');
    const link = copy.permalink ? `\n<p class="facts"><a href="${htmlText(copy.permalink)}">Open on Reddit</a></p>` : '';
    return `<article>
<h2>${htmlText(heading)}</h2>
<p class="facts">${facts}</p>
<p class="text">${htmlText(copy.text)}</p>${link}
</article>
`;
  },
  tail: () => '</main>\n</body>\n</html>\n',
};

/** @type {Record<ExportFormat, ExportWriter & { extension: string }>} */
export const EXPORT_WRITERS = {
  json: { ...JSON_EXPORT, extension: 'json' },
  csv: { ...CSV, extension: 'csv' },
  html: { ...HTML, extension: 'html' },
};

/**
 * The file's name, after the local day of the export.
 * @param {ExportFormat} format
 * @param {Date} at
 */
export function exportFileName(format, at) {
  const day = [at.getFullYear(), at.getMonth() + 1, at.getDate()].map((part) => String(part).padStart(2, '0')).join('-');
  return `veldane-saved-copies-${day}.${EXPORT_WRITERS[format].extension}`;
}
