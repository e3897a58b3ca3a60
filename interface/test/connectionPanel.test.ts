import { describe, expect, it } from 'vitest';
import { connectionPanelTexts, type ConnectionFlags } from '../src/words/connectionPanel';
import { liveAccount } from './storeHarness';

const idle: ConnectionFlags = {
  status: null,
  loading: false,
  localBrowserOpening: false,
  localBrowserWaiting: false,
  authenticatorOpen: false,
  error: null,
};
const connectedStatus = { connected: true, username: 'alice', account: liveAccount() };

describe('connectionPanelTexts', () => {
  it.each([
    { state: 'signed out', flags: {}, pill: 'sign in', primary: 'Sign in to Reddit', busy: false, processing: null },
    { state: 'opening browser login', flags: { localBrowserOpening: true }, pill: 'checking', primary: 'Checking Reddit', busy: true, processing: 'Opening Reddit sign-in.' },
    { state: 'waiting in browser', flags: { localBrowserWaiting: true }, pill: 'checking', primary: 'Checking Reddit', busy: true, processing: 'Checking Reddit sign-in.' },
    { state: 'waiting in sign-in window', flags: { authenticatorOpen: true }, pill: 'checking', primary: 'Checking Reddit', busy: true, processing: 'Waiting for Reddit sign-in.' },
    { state: 'checking', flags: { loading: true }, pill: 'checking', primary: 'Checking Reddit', busy: true, processing: null },
    { state: 'connected', flags: { status: connectedStatus }, pill: 'connected', primary: 'Load Reddit history', busy: false, processing: null },
    { state: 'loading history', flags: { status: connectedStatus, loading: true }, pill: 'connected', primary: 'Loading history', busy: true, processing: null },
  ] as const)('$state', ({ flags, pill, primary, busy, processing }) => {
    const texts = connectionPanelTexts({ ...idle, ...flags });
    expect(texts).toMatchObject({ pill, primaryLabel: primary, busy, processingMessage: processing });
    expect(texts.pillStatus).toBe(pill === 'connected' ? 'connected' : 'needs-auth');
  });

  it('names the account from the status, else from its account', () => {
    expect(connectionPanelTexts({ ...idle, status: connectedStatus }).subtitle).toBe('Connected as u/alice.');
    const withoutName = { connected: true, account: liveAccount({ username: 'bob' }) };
    expect(connectionPanelTexts({ ...idle, status: withoutName })).toMatchObject({ subtitle: 'Connected as u/bob.', showsAccount: true });
    expect(connectionPanelTexts({ ...idle, status: { connected: false } }).subtitle).toBe('Sign in to Reddit, then return here.');
    expect(connectionPanelTexts({ ...idle, status: { connected: true, username: 'carol' } }).showsAccount).toBe(false);
  });

  it('shows the message only while signed out and not busy', () => {
    const error = 'Unable to reach Veldane API.';
    expect(connectionPanelTexts({ ...idle, error }).warning).toBe(error);
    expect(connectionPanelTexts({ ...idle, error, localBrowserWaiting: true }).warning).toBeNull();
    expect(connectionPanelTexts({ ...idle, error, status: connectedStatus }).warning).toBeNull();
    expect(connectionPanelTexts({ ...idle, error: '' }).warning).toBeNull();
  });

  it('names the sign-in window first when several waits are flagged', () => {
    const texts = connectionPanelTexts({ ...idle, authenticatorOpen: true, localBrowserWaiting: true, localBrowserOpening: true });
    expect(texts.processingMessage).toBe('Waiting for Reddit sign-in.');
  });
});
