import { describe, expect, it } from 'vitest';
import { serviceStarted } from '../src/service/shellStart';

describe('serviceStarted', () => {
  it('settles at once outside the shell', async () => {
    await expect(serviceStarted(undefined)).resolves.toBeUndefined();
  });

  it.each([
    { answer: () => Promise.resolve('ready'), case: 'the shell answers ready' },
    { answer: () => Promise.reject(new Error('Connection refused')), case: 'the probe fails' },
  ])('asks the shell once and settles when $case', async ({ answer }) => {
    const asked: string[] = [];
    const bridge = { invoke: (command: string) => (asked.push(command), answer()) };
    await expect(serviceStarted(bridge)).resolves.toBeUndefined();
    expect(asked).toEqual(['api_health']);
  });

  it('waits for the answer the shell holds back until the service is up', async () => {
    let answer = (_value: unknown) => {};
    const bridge = { invoke: () => new Promise((resolve) => (answer = resolve)) };
    let settled = false;
    void serviceStarted(bridge).then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    answer('ready');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(settled).toBe(true);
  });
});
