/**
 * The shell's commands as the cleanup program asks them: over the socket the shell hands it as a
 * descriptor named in its environment, one JSON object a line each way. The window's page asks
 * the same commands over its bridge.
 */
import { Socket } from 'node:net';
import type { CommandBridge } from '../src/service/signIn';

export const CHANNEL_VARIABLE = 'VELDANE_SHELL_CHANNEL';

interface Pending {
  resolve(value: unknown): void;
  reject(failure: Error): void;
}

/** None when the shell gave no channel (the program run on its own). */
export function shellChannel(env: NodeJS.ProcessEnv): CommandBridge | undefined {
  const fd = Number(env[CHANNEL_VARIABLE]);
  if (!Number.isInteger(fd) || fd < 3) return undefined;
  let socket: Socket;
  try {
    socket = new Socket({ fd, readable: true, writable: true });
  } catch {
    return undefined;
  }
  // The channel keeps the program alive only while an answer is awaited.
  socket.unref();
  const pending = new Map<number, Pending>();
  let nextId = 1;
  let heard = '';
  const fail = (failure: Error) => {
    for (const waiting of pending.values()) waiting.reject(failure);
    pending.clear();
    socket.unref();
  };
  socket.setEncoding('utf8');
  socket.on('data', (text: string) => {
    heard += text;
    for (let end = heard.indexOf('\n'); end >= 0; end = heard.indexOf('\n')) {
      const line = heard.slice(0, end);
      heard = heard.slice(end + 1);
      answer(line);
    }
  });
  socket.on('error', (failure) => fail(failure));
  socket.on('close', () => fail(new Error('The shell is gone.')));

  function answer(line: string): void {
    let message: { id?: unknown; value?: unknown; error?: unknown };
    try {
      message = JSON.parse(line) as typeof message;
    } catch {
      return;
    }
    const waiting = typeof message.id === 'number' ? pending.get(message.id) : undefined;
    if (!waiting) return;
    pending.delete(message.id as number);
    if (pending.size === 0) socket.unref();
    if (typeof message.error === 'string') waiting.reject(new Error(message.error));
    else waiting.resolve(message.value);
  }

  return {
    invoke(command, args) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        socket.ref();
        socket.write(`${JSON.stringify({ id, command, args })}\n`);
      });
    },
  };
}
