import { describe, expect, it } from 'vitest';
import { whileAwake } from '../src/core/cleanupRun';

function recordingPort() {
  const asks: string[] = [];
  return { asks, port: { hold: async () => (asks.push('hold'), true), release: async () => asks.push('release') } };
}

describe('keeping the computer awake around a run', () => {
  it.each([
    { case: 'a real run that ends', real: true, fails: false, asks: ['hold', 'work', 'release'] },
    { case: 'a real run that fails', real: true, fails: true, asks: ['hold', 'work', 'release'] },
    { case: 'a preview', real: false, fails: false, asks: ['work'] },
  ])('$case', async ({ real, fails, asks }) => {
    const { asks: seen, port } = recordingPort();
    const work = async () => {
      seen.push('work');
      if (fails) throw new Error('the service went away');
      return 'done';
    };
    const ran = whileAwake(real, port, work);
    await (fails ? expect(ran).rejects.toThrow('the service went away') : expect(ran).resolves.toBe('done'));
    expect(seen).toEqual(asks);
  });
});
