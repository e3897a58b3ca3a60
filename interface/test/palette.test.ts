// The light and dark palettes, read from the style sheets as the browser gets them: every pair
// of colours a view puts together keeps its contrast in both schemes, and no view draws with a
// colour of its own that the dark scheme would not reach.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const STYLES_DIR = fileURLToPath(new URL('../src/styles', import.meta.url));
const TOKENS = readFileSync(join(STYLES_DIR, 'tokens.css'), 'utf8');

type Tokens = Record<string, string>;

function declarations(block: string): Tokens {
  return Object.fromEntries([...block.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)].map(([, name, value]) => [name!, value!.trim()]));
}

function schemes(css: string): { light: Tokens; dark: Tokens } {
  const darkAt = css.indexOf('@media (prefers-color-scheme: dark)');
  if (darkAt < 0) throw new Error('tokens.css has no dark scheme.');
  const light = declarations(css.slice(0, darkAt));
  return { light, dark: { ...light, ...declarations(css.slice(darkAt)) } };
}

const { light: LIGHT, dark: DARK } = schemes(TOKENS);
const PALETTES = [
  ['light', LIGHT],
  ['dark', DARK],
] as const;

type Rgb = [number, number, number];

/** Every opaque colour a token's value holds: one for a colour, each stop for a gradient. */
function colours(value: string): Rgb[] {
  return [...value.matchAll(/#([0-9a-f]{6}|[0-9a-f]{3})\b/gi)].map(([, hex]) => {
    const full = hex!.length === 3 ? [...hex!].map((digit) => digit + digit).join('') : hex!;
    return [0, 2, 4].map((at) => parseInt(full.slice(at, at + 2), 16)) as Rgb;
  });
}

function luminance([r, g, b]: Rgb): number {
  const linear = (channel: number) => {
    const c = channel / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

function contrast(a: Rgb, b: Rgb): number {
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high! + 0.05) / (low! + 0.05);
}

/** The lowest contrast between any colour of one token and any of the other. */
function lowestContrast(palette: Tokens, front: string, back: string): number {
  const of = (name: string) => {
    const found = colours(palette[name] ?? '');
    if (!found.length) throw new Error(`${name} holds no colour: ${palette[name]}`);
    return found;
  };
  return Math.min(...of(front).flatMap((a) => of(back).map((b) => contrast(a, b))));
}

const TEXT = 4.5;
const PART = 3;
const SURFACES = ['--surface', '--surface-pale', '--wp-ghost', '--wp-bg'];

/** [what is drawn, what it is drawn on, the least contrast it needs] */
const PAIRS: [string, string[], number][] = [
  ['--wp-text', [...SURFACES, '--surface-muted', '--blue-soft', '--info-bg', '--ok-bg', '--amber-soft'], TEXT],
  ['--text', [...SURFACES, '--surface-muted'], TEXT],
  ['--wp-text-soft', [...SURFACES, '--chip-bg', '--blue-soft', '--info-bg'], TEXT],
  ['--muted', [...SURFACES, '--surface-muted'], TEXT],
  ['--faint', ['--surface'], TEXT],
  ['--wp-muted', [...SURFACES, '--tag-bg', '--info-bg', '--ok-bg'], TEXT],
  ['--wp-subtle', ['--surface', '--wp-ghost'], TEXT],
  ['--accent-text', [...SURFACES, '--blue-soft', '--info-bg'], TEXT],
  ['--blue', ['--surface'], TEXT],
  ['--blue-strong', ['--blue-soft'], TEXT],
  ['--green', ['--green-soft'], TEXT],
  ['--ok-text', ['--ok-bg', '--ok-card', '--surface'], TEXT],
  ['--warn-text', ['--warn-bg'], TEXT],
  ['--caution-text', ['--amber-soft'], TEXT],
  ['--danger-text', ['--red-soft', '--surface'], TEXT],
  ['--info-text', ['--blue-soft'], TEXT],
  ['--range-text', ['--range-bg'], TEXT],
  ['--upvote-text', ['--tag-bg'], TEXT],
  ['--tip-text', ['--tip-bg'], TEXT],
  ['--on-accent', ['--wp-blue', '--wp-blue-hover', '--wp-orange-strong', '--wp-orange-deep'], TEXT],
  ['--on-navy', ['--wp-navy', '--wp-active'], TEXT],
  ['--wp-nav-text', ['--wp-navy'], TEXT],
  // Focus rings, on whatever the focused control stands on.
  ['--blue', [...SURFACES, '--ok-bg', '--info-bg'], PART],
  ['--wp-cyan', ['--wp-navy', '--wp-active'], PART],
  // What tells a control's state: a switch's track and knob, the chosen day.
  ['--switch-on', ['--switch-knob', '--surface'], PART],
  ['--switch-off', ['--switch-knob', '--surface'], PART],
  ['--wp-blue', ['--surface'], PART],
];

describe('the palettes', () => {
  it.each(PALETTES)('the %s scheme keeps text at 4.5:1 and controls and focus rings at 3:1', (_, palette) => {
    const short = PAIRS.flatMap(([front, backs, least]) =>
      backs
        .map((back) => ({ front, back, ratio: lowestContrast(palette, front, back), least }))
        .filter(({ ratio, least }) => ratio < least)
        .map(({ front, back, ratio, least }) => `${front} on ${back}: ${ratio.toFixed(2)}:1, needs ${least}:1`),
    );
    expect(short).toEqual([]);
  });

  it('the dark scheme gives every colour of the light one its own value, but for the ones both share', () => {
    // The navy sidebar, the fills that carry white text or a white knob, and the brand's gradients.
    const shared = new Set(['--wp-active', '--wp-active-ring', '--wp-nav-text', '--wp-brand-sub', '--on-navy', '--on-accent',
      '--wp-blue', '--wp-blue-hover', '--wp-cyan', '--wp-green', '--wp-orange-strong', '--wp-orange-deep', '--switch-on',
      '--wp-brand-gradient', '--wp-progress-gradient']);
    const forgotten = Object.keys(LIGHT).filter((name) => !shared.has(name) && DARK[name] === LIGHT[name]);
    expect(forgotten).toEqual([]);
    // Scroll bars and the browser's own controls turn dark too.
    expect(TOKENS).toMatch(/prefers-color-scheme: dark\)\s*{\s*:root\s*{\s*color-scheme: dark;/);
  });

  it('no style sheet but the tokens writes a colour, so every view follows the scheme', () => {
    const written = readdirSync(STYLES_DIR)
      .filter((file) => file.endsWith('.css') && file !== 'tokens.css')
      .flatMap((file) =>
        readFileSync(join(STYLES_DIR, file), 'utf8')
          .split('\n')
          .map((line, index) => ({ line: line.trim(), where: `${file}:${index + 1}` }))
          // Shadows stay dark in both schemes; a data: picture is its own document.
          .filter(({ line }) => !/^box-shadow:|url\(/.test(line))
          .filter(({ line }) => /#[0-9a-f]{3,8}\b|\brgba?\(|\bhsla?\(|:\s*(white|black)\b/i.test(line))
          .map(({ line, where }) => `${where} ${line}`),
      );
    expect(written).toEqual([]);
  });
});
