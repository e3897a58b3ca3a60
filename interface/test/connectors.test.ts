import { describe, expect, it } from 'vitest';
import { DiscordConnector, LiveRedditConnector, listRedditItems, LocalRedditConnector } from '../src/service/connectors';
import { SERVICE_TIMEOUT_TEXT } from '../src/service/request';
import type { ServiceAccount } from '../src/core/types';
import { ACCOUNT, filters, fixedClock, item, account as accountFixture } from './fixtures';
import { sendJson, serverPerTest, type Handler } from './server';

const servers = serverPerTest();
const apiFor = (handler: Handler) => servers.api(handler);

const answering =
  (status: number, body: unknown): Handler =>
  (_, response) =>
    sendJson(response, status, body);

const seen = () => servers.requests.map((request) => `${request.method} ${request.url} ${request.body}`.trim());

const account = (id: string): ServiceAccount => accountFixture({ id });

describe('the live Reddit listing', () => {
  const alices = item({ accountId: 'reddit-live:u/alice' });
  const bobs = item({ accountId: 'reddit-live:u/bob', type: 'post' });

  it.each([
    { name: 'names the answer account', answer: { account: account('reddit-live:u/bob') }, chosen: 'reddit:alice', kept: [bobs] },
    { name: 'falls back to the answer accountId', answer: { accountId: 'reddit-live:u/bob' }, chosen: 'reddit:alice', kept: [bobs] },
    { name: 'keeps the items of the chosen account when the answer names none', answer: {}, chosen: 'u/alice', kept: [alices] },
  ])('$name', async ({ answer, chosen, kept }) => {
    const api = await apiFor(answering(200, { ...answer, items: [alices, bobs], nextPage: 'x' }));
    const listing = await listRedditItems(api, filters({ accountId: chosen }));
    expect(listing.items).toEqual(kept);
    expect(listing.nextPage).toBe('x');
    expect(seen()).toEqual(['GET /api/reddit/items?limit=100&pages=10&type=all']);
  });

  it('asks for everything when messages are wanted, and keeps none of it', async () => {
    const api = await apiFor(answering(200, { items: [alices, bobs] }));
    const listing = await listRedditItems(api, filters({ contentType: 'message' }));
    expect(listing.items).toEqual([]);
    expect(seen()).toEqual(['GET /api/reddit/items?limit=100&pages=10&type=all']);
  });

  it('asks for the chosen type', async () => {
    const api = await apiFor(answering(200, { items: [alices, bobs] }));
    await new LiveRedditConnector(api).listItems(filters({ contentType: 'post' }));
    expect(seen()).toEqual(['GET /api/reddit/items?limit=100&pages=10&type=post']);
  });

  it.each([
    { name: 'an answer without items', handler: answering(200, { account: null }), error: 'Veldane API answered without its items list.' },
    { name: 'a refused listing', handler: answering(401, { error: 'Connect Reddit first.' }), error: 'Connect Reddit first.' },
  ])('fails on $name', async ({ handler, error }) => {
    const api = await apiFor(handler);
    await expect(listRedditItems(api, filters())).rejects.toMatchObject({ message: error });
  });
});

describe('LiveRedditConnector', () => {
  const subject = item({ id: 'reddit-9', remoteId: 't1_9' });

  it.each([
    { name: 'edit succeeds', call: 'edit', handler: answering(200, { ok: true }), ok: true, message: 'Edited t1_9 on Reddit' },
    {
      name: 'edit is accepted, to be confirmed later',
      call: 'edit',
      handler: answering(200, { ok: true, thingId: 't1_9', verified: false, pending: true }),
      ok: true,
      message: 'Sent the replacement of t1_9 to Reddit',
      pending: true,
    },
    { name: 'edit is refused', call: 'edit', handler: answering(403, { error: 'This comment is archived.' }), ok: false, message: 'Could not replace t1_9: This comment is archived.' },
    { name: 'edit times out', call: 'edit', handler: () => undefined, ok: false, message: `Could not replace t1_9: ${SERVICE_TIMEOUT_TEXT}`, expire: true, retryAfterMs: 30_000, retryReason: 'unreachable' },
    {
      name: 'edit finds Reddit out of reach',
      call: 'edit',
      handler: answering(502, { error: 'Veldane could not reach Reddit. Check the internet connection and try again.', code: 'reddit_unreachable' }),
      ok: false,
      message: 'Could not replace t1_9: Veldane could not reach Reddit. Check the internet connection and try again.',
      retryAfterMs: 30_000,
      retryReason: 'unreachable',
    },
    {
      name: 'edit meets the rate limit',
      call: 'edit',
      handler: answering(429, { error: 'Reddit asked to wait.', code: 'rate_limited', retryAfterSeconds: 31 }),
      ok: false,
      message: 'Could not replace t1_9: Reddit asked to wait.',
      retryAfterMs: 31_000,
      retryReason: 'asked',
    },
    {
      name: 'delete is accepted, to be confirmed later',
      call: 'delete',
      handler: answering(200, { ok: true, thingId: 't1_9', verified: false, pending: true }),
      ok: true,
      message: 'Sent the delete of t1_9 to Reddit',
      pending: true,
    },
    { name: 'delete is confirmed at once', call: 'delete', handler: answering(200, { ok: true, verified: true }), ok: true, message: 'Deleted t1_9 on Reddit' },
    { name: 'delete fails without an error text', call: 'delete', handler: answering(500, {}), ok: false, message: 'Could not delete t1_9: Veldane API request failed: 500', retryAfterMs: 30_000, retryReason: 'asked' },
    { name: 'delete of an item Reddit cannot find', call: 'delete', handler: answering(404, { error: 'Not found.', code: 'not_found' }), ok: false, message: 'Could not delete t1_9: Not found.' },
  ] as const)('$name', async (testCase) => {
    const { call, handler, ok, message } = testCase;
    const connector = new LiveRedditConnector(await apiFor(handler));
    const pending = call === 'edit' ? connector.editItem(subject, 'removed') : connector.deleteItem(subject);
    if ('expire' in testCase) await servers.expireLimits();
    const result = await pending;
    expect(result).toEqual({
      itemId: 'reddit-9',
      action: call,
      ok,
      message,
      ...('pending' in testCase && { pending: true }),
      ...('retryAfterMs' in testCase && { retryAfterMs: testCase.retryAfterMs, retryReason: testCase.retryReason }),
    });
    const body = call === 'edit' ? `{"thingId":"t1_9","text":"removed","oldText":"${subject.body}","confirm":"later"}` : '{"thingId":"t1_9","confirm":"later"}';
    expect(seen()).toEqual([`POST /api/reddit/${call} ${body}`]);
  });

  it('asks which deletes and which replacements are confirmed, and fails on an answer without one of its lists', async () => {
    const answer = { confirmed: ['t1_1'], waiting: ['t3_2'], failed: [{ thingId: 't1_3', message: 'Reddit still shows this item.' }] };
    const connector = new LiveRedditConnector(await apiFor(answering(200, answer)));
    expect(await connector.confirmDeletes(['t1_1', 't3_2', 't1_3'])).toEqual(answer);
    expect(await connector.confirmEdits(['t1_1', 't3_2', 't1_3'])).toEqual(answer);
    expect(seen()).toEqual([
      'POST /api/reddit/delete/confirmations {"thingIds":["t1_1","t3_2","t1_3"]}',
      'POST /api/reddit/edit/confirmations {"thingIds":["t1_1","t3_2","t1_3"]}',
    ]);

    const partial = new LiveRedditConnector(await apiFor(answering(200, { confirmed: [], waiting: [] })));
    await expect(partial.confirmDeletes(['t1_1'])).rejects.toThrow('Veldane API answered without its failed list.');
  });

  it('saves a copy without a request', async () => {
    const connector = new LiveRedditConnector(await apiFor(answering(500, {})));
    expect(await connector.archiveItem(subject)).toEqual({ itemId: 'reddit-9', action: 'archive', ok: true, message: 'Saved a copy of Reddit item t1_9.' });
    expect(seen()).toEqual([]);
  });

  it.each([
    { status: { connected: true, account: account(ACCOUNT), rateLimit: { remaining: 10 } }, accounts: [account(ACCOUNT)], rate: { remaining: 10 } },
    { status: { connected: false, account: null }, accounts: [], rate: { note: 'Log in with Reddit and load items to see current rate-limit details.' } },
  ])('lists accounts and rate limits from the status', async ({ status, accounts, rate }) => {
    const connector = new LiveRedditConnector(await apiFor(answering(200, status)));
    expect(await connector.listAccounts()).toEqual(accounts);
    expect(await connector.getRateLimitState()).toEqual(rate);
  });
});

describe('DiscordConnector', () => {
  const message = (overrides = {}) =>
    item({ service: 'discord', type: 'message', accountId: 'discord-live:42', remoteId: 'm1', raw: { channel_id: 'c7' }, ...overrides });
  const discordFilters = (keyword?: string) =>
    filters({ service: 'discord', accountId: 'discord-live:42', ...(keyword !== undefined && { keyword }) });

  it('needs a server before listing', async () => {
    const connector = new DiscordConnector('', await apiFor(answering(200, { items: [] })));
    await expect(connector.listItems(discordFilters())).rejects.toThrow('Choose a Discord server before loading messages.');
    expect(seen()).toEqual([]);
  });

  it.each([
    { keyword: ' cat ', url: 'GET /api/discord/items?guildId=g1&limit=25&content=+cat+' },
    { keyword: '', url: 'GET /api/discord/items?guildId=g1&limit=25' },
    { keyword: undefined, url: 'GET /api/discord/items?guildId=g1&limit=25' },
  ])('sends the keyword "$keyword" as typed and filters with it trimmed', async ({ keyword, url }) => {
    const cat = message({ body: 'my cat' });
    const dog = message({ body: 'my dog' });
    const connector = new DiscordConnector('g1', await apiFor(answering(200, { items: [cat, dog] })));
    expect(await connector.listItems(discordFilters(keyword))).toEqual(keyword ? [cat] : [cat, dog]);
    expect(seen()).toEqual([url]);
  });

  it.each([
    { name: 'edit', act: (c: DiscordConnector) => c.editItem(message()), ok: false, text: 'Discord does not let apps edit messages written by a user.' },
    { name: 'delete without a channel', act: (c: DiscordConnector) => c.deleteItem(message({ raw: {} })), ok: false, text: 'Discord channel id is missing for this message.' },
    { name: 'delete', act: (c: DiscordConnector) => c.deleteItem(message()), ok: true, text: 'Deleted Discord message m1' },
    { name: 'archive', act: (c: DiscordConnector) => c.archiveItem(message()), ok: true, text: 'Saved a copy of Discord message m1.' },
  ])('$name', async ({ act, ok, text }) => {
    const connector = new DiscordConnector('g1', await apiFor(answering(200, {})));
    expect(await act(connector)).toMatchObject({ ok, message: text });
  });

  it('sends the delete with channel and message, and throws when it fails', async () => {
    const connector = new DiscordConnector('g1', await apiFor(answering(429, { error: 'Slow down.' })));
    await expect(connector.deleteItem(message())).rejects.toThrow('Slow down.');
    expect(seen()).toEqual(['POST /api/discord/delete {"channelId":"c7","messageId":"m1"}']);
  });
});

describe('LocalRedditConnector', () => {
  const now = Date.UTC(2025, 0, 1, 12);
  const post = item({ type: 'post', location: 'r/cats' });
  const other = item({ accountId: 'reddit-live:u/bob' });
  const connector = new LocalRedditConnector(
    [account(ACCOUNT), { ...account('discord-live:1'), service: 'discord' }],
    [post, other],
    fixedClock(now),
  );

  it('answers every operation from what the page holds', async () => {
    expect(await connector.listAccounts()).toEqual([account(ACCOUNT)]);
    expect(await connector.listItems(filters())).toEqual([post]);
    expect((await connector.archiveItem(post)).message).toBe('Saved a copy of post from r/cats');
    expect((await connector.editItem(post, 'gone')).message).toBe('Replaced post text with "gone"');
    expect((await connector.deleteItem(post)).message).toBe('Deleted post from r/cats');
    expect(await connector.getRateLimitState()).toEqual({
      remaining: 72,
      resetAt: '2025-01-01T12:09:00.000Z',
      note: 'Mock connector. Real Reddit runs should respect OAuth headers and backoff.',
    });
  });
});
