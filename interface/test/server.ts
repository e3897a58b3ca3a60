import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach } from 'vitest';
import { createApiClient } from '../src/service/api';
import { systemFetch } from '../src/store/appEnvironment';
import { manualTimers } from './timers';

export interface SeenRequest {
  method: string;
  url: string;
  headers: IncomingMessage['headers'];
  body: string;
}

export type Handler = (request: SeenRequest, response: ServerResponse) => void;

export interface TestServer {
  baseUrl: string;
  requests: SeenRequest[];
  close(): Promise<void>;
}

/** A real HTTP server on a free loopback port. */
export async function startServer(handler: Handler): Promise<TestServer> {
  const requests: SeenRequest[] = [];
  const server = createServer((incoming, response) => {
    const chunks: Buffer[] = [];
    incoming.on('data', (chunk: Buffer) => chunks.push(chunk));
    incoming.on('end', () => {
      const seen = {
        method: incoming.method ?? '',
        url: incoming.url ?? '',
        headers: incoming.headers,
        body: Buffer.concat(chunks).toString('utf8'),
      };
      requests.push(seen);
      handler(seen, response);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    baseUrl: `http://127.0.0.1:${port}`,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

export function sendJson(response: ServerResponse, status: number, body: unknown): void {
  response.writeHead(status, { 'Content-Type': 'application/json' });
  response.end(JSON.stringify(body));
}

/** One server per test, closed after it; `api` starts one and gives a client of it. */
export function serverPerTest() {
  let server: TestServer | undefined;
  let timers = manualTimers();
  afterEach(async () => {
    await server?.close();
    server = undefined;
  });
  return {
    async start(handler: Handler): Promise<TestServer> {
      server = await startServer(handler);
      return server;
    },
    async api(handler: Handler) {
      const started = await this.start(handler);
      timers = manualTimers();
      return createApiClient({ fetch: systemFetch, baseUrl: started.baseUrl, timers });
    },
    /** Settles once the server has seen a request. */
    async untilRequested(): Promise<void> {
      while ((server?.requests.length ?? 0) === 0) await new Promise((resolve) => setImmediate(resolve));
    },
    /** Runs out every time limit the last client started, once the server has seen a request. */
    async expireLimits(): Promise<void> {
      await this.untilRequested();
      timers.expireAll();
    },
    get requests(): SeenRequest[] {
      return server?.requests ?? [];
    },
  };
}
