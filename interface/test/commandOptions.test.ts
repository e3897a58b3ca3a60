import { describe, expect, it } from 'vitest';
import { parseOptions } from '../cli/options';

describe("the cleanup command's options at the edges of what it refuses", () => {
  it.each([
    ['a --from from before Reddit began', ['--action', 'delete', '--from', '1990-01-01'], { from: '1990-01-01', to: '' }],
    ['a --to on the first day of June 2005', ['--action', 'delete', '--to', '2005-06-01'], { from: '', to: '2005-06-01' }],
    ['--from and --to, each once', ['--action', 'delete', '--from=2005-01-01', '--to', '2024-01-01'], { from: '2005-01-01', to: '2024-01-01' }],
  ])('takes %s', (_, args, range) => {
    const parsed = parseOptions(args);
    expect(parsed.ok && { from: parsed.options.from, to: parsed.options.to }).toEqual(range);
  });

  it.each([
    ['replace', 'edit'],
    ['replace-delete', 'editDelete'],
  ] as const)('takes a --replacement with --action %s', (action, planned) => {
    const parsed = parseOptions(['--replacement', ' [removed] ', `--action=${action}`]);
    expect(parsed.ok && { action: parsed.options.action, replacement: parsed.options.replacement }).toEqual({ action: planned, replacement: ' [removed] ' });
  });
});
