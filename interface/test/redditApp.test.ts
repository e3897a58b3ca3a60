import { describe, expect, it } from 'vitest';
import { appFormTexts, clientIdProblem, NOT_A_CLIENT_ID_TEXT, SET_BY_ENVIRONMENT_TEXT } from '../src/words/redditApp';

describe('clientIdProblem', () => {
  it.each([
    { draft: 'abcdefghijklmn', problem: null },
    { draft: '  Ab-c_d1234567890xyz \n', problem: null },
    { draft: 'a'.repeat(30), problem: null },
    { draft: '', problem: NOT_A_CLIENT_ID_TEXT },
    { draft: 'abcdefghijklm', problem: NOT_A_CLIENT_ID_TEXT },
    { draft: 'a'.repeat(31), problem: NOT_A_CLIENT_ID_TEXT },
    { draft: 'abcdefg hijklmn', problem: NOT_A_CLIENT_ID_TEXT },
    { draft: 'abcdefghijklmn.', problem: NOT_A_CLIENT_ID_TEXT },
    { draft: 'abcdefghijklmñ', problem: NOT_A_CLIENT_ID_TEXT },
  ])('"$draft": $problem', ({ draft, problem }) => {
    expect(clientIdProblem(draft)).toBe(problem);
  });
});

describe('appFormTexts', () => {
  const config = (source: 'environment' | 'user' | 'system' | null) => ({
    configured: source !== null,
    loginReady: source !== null,
    clientId: source ? 'abcdefghijklmn' : '',
    source,
    redirectUri: 'http://127.0.0.1:8787/api/auth/reddit/callback',
  });

  it.each([
    { state: 'no app yet', source: null, changing: false, readOnly: false, canRemove: false, canCancel: false },
    { state: 'changing the user\'s app', source: 'user', changing: true, readOnly: false, canRemove: true, canCancel: true },
    { state: 'changing the system\'s app', source: 'system', changing: true, readOnly: false, canRemove: false, canCancel: true },
    { state: 'an app the environment sets', source: 'environment', changing: true, readOnly: true, canRemove: false, canCancel: true },
  ] as const)('$state', ({ source, changing, readOnly, canRemove, canCancel }) => {
    const texts = appFormTexts({ config: config(source), changing, copied: false, saving: false });
    expect(texts).toMatchObject({ readOnly, canRemove, canCancel, redirectUri: 'http://127.0.0.1:8787/api/auth/reddit/callback' });
    expect(texts.readOnlyNote).toBe(readOnly ? SET_BY_ENVIRONMENT_TEXT : null);
  });

  it('names the buttons by what they are doing', () => {
    expect(appFormTexts({ config: null, changing: false, copied: false, saving: false })).toMatchObject({ copyLabel: 'Copy', saveLabel: 'Save', redirectUri: '' });
    expect(appFormTexts({ config: null, changing: false, copied: true, saving: true })).toMatchObject({ copyLabel: 'Copied', saveLabel: 'Saving' });
  });
});
