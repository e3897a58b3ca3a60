import { describe, expect, it } from 'vitest';
import { createReporter, LOADING_TEXT, previewTotal, type ItemReport } from '../cli/report';
import { item, job } from './fixtures';

function terminalReporter(terminal = true) {
  let printed = '';
  const report = createReporter({ out: (text) => void (printed += text), err: () => {}, terminal }, false);
  return { report, printed: () => printed };
}

const done: ItemReport = { id: 't1_x', action: 'delete', result: 'done', message: 'Deleted.' };

describe("what the command prints while it works", () => {
  it('says it is loading from the start on a terminal, then rewrites that line with the progress', () => {
    const { report, printed } = terminalReporter();
    report.loading();
    expect(printed()).toBe(LOADING_TEXT);
    report.item(done, { completed: 1, total: 3, activeMs: 1500 }, false);
    expect(printed()).toBe(`${LOADING_TEXT}\r\u001b[2K1 of 3 items · ~2 sec/item · ~3 sec left`);
  });

  it('says nothing of loading where the output is no terminal', () => {
    const { report, printed } = terminalReporter(false);
    report.loading();
    expect(printed()).toBe('');
  });

  it("gives the time left at the pace of the last items, not the whole run's", () => {
    const { report, printed } = terminalReporter();
    const total = 954;
    let activeMs = 0;
    // The first hundred go at once, then Reddit takes two seconds an item.
    for (let completed = 1; completed <= 120; completed += 1) {
      activeMs += completed <= 100 ? 2 : 2000;
      report.item(done, { completed, total, activeMs }, false);
    }
    expect(printed().split('\r\u001b[2K').at(-1)).toBe('120 of 954 items · ~2 sec/item · ~28 min left');
  });
});

describe('the total a preview ends with', () => {
  it.each([
    ['delete', [item({ type: 'post' }), item({ type: 'comment' }), item({ type: 'comment' })], '3 items would be deleted: 1 post, 2 comments.'],
    ['edit', [item({ type: 'comment' })], '1 item would be replaced: 0 posts, 1 comment.'],
    ['editDelete', [item({ type: 'post' }), item({ type: 'post' })], '2 items would be replaced, then deleted: 2 posts, 0 comments.'],
    ['delete', [item({ type: 'comment' }), item({ type: 'post', trace: 'upvoted' }), item({ type: 'comment', trace: 'saved' })], '1 item would be deleted: 0 posts, 1 comment. 2 votes, saves and hides would be cleared.'],
  ] as const)('for %s', (action, items, total) => {
    expect(previewTotal(job({ action }), items)).toBe(total);
  });

  it('says votes, saves and hides alone would be cleared, whatever the action', () => {
    expect(previewTotal(job({ action: 'delete', filters: { contentType: 'traces' } }), [item({ type: 'post', trace: 'hidden' })])).toBe('1 item would be cleared: 1 post, 0 comments.');
  });
});
