// The look, where it can be checked objectively, and screenshots of every view for review.
import type { Locator, Page } from 'playwright-core';
import { manageAccounts, navigationButton, signInThroughWindow, switcher } from './actions';
import { expect, SETTINGS_PAGE, test, WINDOW_SIZES, type App } from './harness';

/** Elements reaching past the window's right edge, described for the failure message. */
function sidewaysOverflow(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const described = (element: Element) =>
      `${element.tagName.toLowerCase()} "${(element.getAttribute('aria-label') ?? element.textContent ?? '').trim().slice(0, 40)}"`;
    const past = [...document.body.querySelectorAll('*')].filter((element) => {
      const box = element.getBoundingClientRect();
      return box.width > 0 && box.right > width + 0.5;
    });
    return [...(document.documentElement.scrollWidth > width ? ['the document scrolls sideways'] : []), ...past.map(described)];
  });
}

// 960 px: the rail already below the main column, the top bar still floating.
const DESIGN_SIZES = [WINDOW_SIZES[0]!, { width: 960, height: 700 }, ...WINDOW_SIZES.slice(1)];

/**
 * At each window size: the view's heading and main control are shown and nothing overflows
 * sideways, then a screenshot in the light scheme and one in the dark.
 */
async function shootAtEverySize(app: App, name: string, shown: readonly Locator[]): Promise<void> {
  for (const size of DESIGN_SIZES) {
    await app.page.setViewportSize(size);
    for (const part of shown) expect(await part.isVisible(), `${part} in ${name} at ${size.width} px`).toBe(true);
    for (const colorScheme of ['light', 'dark'] as const) {
      await app.page.emulateMedia({ colorScheme });
      await app.screenshot(colorScheme === 'light' ? name : `${name}-dark`);
    }
    await app.page.emulateMedia({ colorScheme: 'light' });
    expect(await sidewaysOverflow(app.page), `${name} at ${size.width} px`).toEqual([]);
  }
}

type Box = NonNullable<Awaited<ReturnType<Locator['boundingBox']>>>;

const overlaps = (a: Box, b: Box) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

const box = async (locator: Locator): Promise<Box> => {
  const found = await locator.boundingBox();
  if (!found) throw new Error(`${locator} is not on screen.`);
  return found;
};

test('the tokens have their values, and the fonts in use are the bundled ones', async ({ app }) => {
  const page = await app.open();
  await page.waitForLoadState('networkidle');
  const tokens = await page.evaluate(() => {
    const style = getComputedStyle(document.documentElement);
    return Object.fromEntries(
      ['--wp-blue', '--wp-navy', '--wp-green', '--wp-orange', '--wp-text', '--bg', '--blue'].map((name) => [name, style.getPropertyValue(name).trim()]),
    );
  });
  expect(tokens).toEqual({
    '--wp-blue': '#2563eb',
    '--wp-navy': '#0b1120',
    '--wp-green': '#10b981',
    '--wp-orange': '#ea580c',
    '--wp-text': '#0f172a',
    '--bg': '#f6f8fb',
    '--blue': '#246bfe',
  });

  const fonts = await page.evaluate(async () => {
    await document.fonts.ready;
    const loaded = [...document.fonts].filter((face) => face.status === 'loaded');
    return {
      families: [...new Set(loaded.map((face) => face.family.replace(/["']/g, '')))].sort(),
      text: getComputedStyle(document.body).fontFamily,
      brand: getComputedStyle([...document.body.querySelectorAll('*')].find((element) => element.textContent === 'Veldane' && element.children.length === 0)!).fontFamily,
    };
  });
  expect(fonts.families).toEqual(['Hanken Grotesk', 'Schibsted Grotesk']);
  expect(fonts.text).toMatch(/^"?Hanken Grotesk/);
  expect(fonts.brand).toMatch(/^"?Schibsted Grotesk/);
  // The faces came with the page, from its own origin: nothing else was asked for.
  expect(app.outsideRequests()).toEqual([]);
  const fontFiles = await page.evaluate(() => performance.getEntriesByType('resource').map((entry) => entry.name).filter((name) => name.endsWith('.woff2')));
  expect(fontFiles.length).toBeGreaterThan(0);
  expect(fontFiles.filter((name) => !name.startsWith(`${app.origin}/`))).toEqual([]);
});

test('narrow windows: the rail goes below the main column, then the top bar joins the flow', async ({ app }) => {
  const page = await app.open();
  const rail = page.getByRole('complementary');
  const main = page.getByRole('region', { name: 'Choose what to clean' });
  const navigation = page.getByRole('navigation', { name: 'Primary' });
  for (const width of [1280, 1181, 1180, 1000, 921, 920, 900, 600]) {
    await page.setViewportSize({ width, height: 860 });
    const [railBox, mainBox, switcherBox, navigationBox] = await Promise.all([box(rail), box(main), box(switcher(page)), box(navigation)]);
    if (width > 1180) expect(railBox.x, `rail beside the main column at ${width} px`).toBeGreaterThanOrEqual(mainBox.x + mainBox.width);
    else expect(railBox.y, `rail below the main column at ${width} px`).toBeGreaterThanOrEqual(mainBox.y + mainBox.height);
    if (width > 920) {
      // Floating over the content's top right corner, beside the sidebar's navigation.
      expect(switcherBox.x, `top bar floating at ${width} px`).toBeGreaterThan(navigationBox.x + navigationBox.width);
    } else {
      // A row of its own between the navigation and the view.
      expect(switcherBox.y, `top bar below the navigation at ${width} px`).toBeGreaterThanOrEqual(navigationBox.y + navigationBox.height);
      expect(switcherBox.y + switcherBox.height, `top bar above the view at ${width} px`).toBeLessThanOrEqual(mainBox.y);
    }
  }
});

test('the sample notice is there from the first frame, clear of the top bar, and nothing moves when the service says so', async ({ app }) => {
  const page = await app.open();
  // The page asks for the Reddit's config once the service answers; held, the page knows only what the shell told it.
  let answerConfig = () => {};
  const configHeld = new Promise<void>((release) => (answerConfig = release));
  await page.route('**/api/reddit/config', async (route) => {
    await configHeld;
    await route.continue();
  });
  await page.reload();
  const notice = page.getByRole('status', { name: 'Sample Reddit' });
  const topBar = [switcher(page), page.getByRole('button', { name: 'Start cleanup' })];
  const sizes = [WINDOW_SIZES[0]!, { width: 960, height: 700 }];
  const layout = async () => {
    const seen: Record<string, { notice: Box; topBar: Box[] }> = {};
    for (const size of sizes) {
      await page.setViewportSize(size);
      await page.evaluate(() => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn))));
      seen[size.width] = { notice: await box(notice), topBar: await Promise.all(topBar.map(box)) };
    }
    return seen;
  };
  await topBar[1]!.waitFor();
  expect(await notice.isVisible(), 'the notice before the service said which Reddit it talks to').toBe(true);
  const first = await layout();
  await app.screenshot('sample-notice-first-frame', sizes);
  for (const [width, { notice: shown, topBar: controls }] of Object.entries(first)) {
    for (const control of controls) expect(overlaps(shown, control), `the notice under the top bar at ${width} px`).toBe(false);
  }

  const configAnswered = page.waitForResponse('**/api/reddit/config');
  answerConfig();
  await configAnswered;
  await notice.getByText('Sample Reddit: nothing on the real Reddit is touched.').waitFor();
  expect(await layout()).toEqual(first);
});

/** Holds the service's answers on a path until the returned function lets them through. */
async function holdAnswers(page: Page, path: string): Promise<() => void> {
  let release = () => {};
  const held = new Promise<void>((answer) => (release = answer));
  await page.route(`**${path}`, async (route) => {
    await held;
    await route.continue();
  });
  return release;
}

const onScreen = (shown: Box, size: { width: number; height: number }) =>
  shown.x < size.width && shown.y < size.height && shown.x + shown.width > 0 && shown.y + shown.height > 0;

test.for([
  { user: 'a new user', signedIn: false },
  { user: 'a connected user', signedIn: true },
])("Clean Up's first frame stays still for $user once the service says how Reddit stands", async ({ user, signedIn }, { app }) => {
  const page = await app.open();
  if (signedIn) await signInThroughWindow(app, page);
  // Held, the page does not know whether an account is connected. The history is held all along:
  // what its load adds to the form comes later and is not the first frame's.
  const answerStatus = await holdAnswers(page, '/api/reddit/status');
  await holdAnswers(page, '/api/reddit/items**');
  await page.reload();
  const parts = {
    'the top bar': page.getByRole('button', { name: 'Start cleanup' }),
    'the rail': page.getByRole('complementary', { name: 'Cleanup progress' }),
    'the first step': page.getByRole('heading', { name: 'Connect your Reddit account' }),
    'the form': page.getByRole('heading', { name: 'Choose what to clean' }),
    'the account field': page.getByRole('combobox', { name: 'Account' }),
  };
  const sizes = [WINDOW_SIZES[0]!, { width: 960, height: 700 }];
  /** Where each part is, at each size, of those shown within the window. */
  const layout = async () => {
    const seen: Record<string, Record<string, Box>> = {};
    for (const size of sizes) {
      await page.setViewportSize(size);
      await page.evaluate(() => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn))));
      seen[size.width] = {};
      for (const [name, part] of Object.entries(parts)) {
        const shown = (await part.isVisible()) ? await box(part) : null;
        if (shown && onScreen(shown, size)) seen[size.width]![name] = shown;
      }
    }
    return seen;
  };
  await parts['the top bar'].waitFor();
  const first = await layout();
  const who = signedIn ? 'connected' : 'new-user';
  await shootAtEverySize(app, `cleanup-first-frame-${who}`, [parts['the top bar']]);

  const statusAnswered = page.waitForResponse('**/api/reddit/status');
  answerStatus();
  await statusAnswered;
  await parts['the form'].waitFor();
  expect(await parts['the first step'].isVisible(), `the first step for ${user}`).toBe(!signedIn);
  const answered = await layout();
  await shootAtEverySize(app, `cleanup-first-answer-${who}`, [parts['the form']]);
  for (const [width, shown] of Object.entries(first)) {
    expect(Object.keys(shown), `the first frame at ${width} px`).toContain('the top bar');
    for (const [name, place] of Object.entries(shown)) expect(answered[width]![name], `${name} at ${width} px`).toEqual(place);
  }
});

test('the switcher cuts a long account label with an ellipsis, wide and narrow', async ({ app }) => {
  const page = await app.open();
  // The sample Reddit has one short username, so the label is lengthened in place. Held as an
  // element: once lengthened, the text no longer finds it.
  const label = await switcher(page).getByText('No account').elementHandle();
  if (!label) throw new Error('The switcher shows no "No account" label.');
  await label.evaluate((element) => (element.textContent = `u/${'a_very_long_account_name_'.repeat(4)}`));
  for (const size of [WINDOW_SIZES[0]!, WINDOW_SIZES.at(-1)!]) {
    await page.setViewportSize(size);
    const shown = await label.evaluate((element) => ({
      overflow: getComputedStyle(element).textOverflow,
      cut: element.scrollWidth > element.clientWidth,
      within: element.getBoundingClientRect().right <= document.documentElement.clientWidth,
    }));
    expect(shown, `at ${size.width} px`).toEqual({ overflow: 'ellipsis', cut: true, within: true });
  }
});

test('Accounts signed out and connected, the account menu and Home keep their heading and main control at every size', async ({ app }) => {
  const page = await app.open();
  const heading = (name: string) => page.getByRole('heading', { name, exact: true });
  const button = (name: string) => page.getByRole('button', { name, exact: true });
  await manageAccounts(page);
  await shootAtEverySize(app, 'accounts-signed-out', [heading('Add account'), button('Sign in to Reddit')]);

  await signInThroughWindow(app, page);
  await manageAccounts(page);
  await page.getByText('Connected as u/sample_user.').waitFor();
  await shootAtEverySize(app, 'accounts-connected', [heading('Accounts'), button('Load Reddit history')]);

  await switcher(page).click();
  await page.getByRole('menu').waitFor();
  await shootAtEverySize(app, 'account-menu-open', [page.getByRole('menuitem', { name: 'Manage accounts' })]);
  await switcher(page).click();

  await navigationButton(page, 'Home').click();
  await heading('Connected accounts').waitFor();
  await shootAtEverySize(app, 'home', [heading('Connected accounts'), button('Load Reddit history'), page.getByRole('complementary')]);
});

/** Whether a select shows the whole of its chosen option: the text fits between its paddings. */
function showsWhole(select: Locator): Promise<boolean> {
  return select.evaluate((element: HTMLSelectElement) => {
    const style = getComputedStyle(element);
    const context = document.createElement('canvas').getContext('2d')!;
    context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const room = element.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    return context.measureText(element.selectedOptions[0]?.text ?? '').width <= room;
  });
}

/** Whether a date field's button shows the whole of its day. */
function dateShownWhole(button: Locator): Promise<boolean> {
  return button.evaluate((element) => {
    const day = element.firstElementChild!;
    return day.scrollWidth <= day.clientWidth;
  });
}

test('Clean Up shows the whole account, kind of items, dates and every quick range, signed out and in, at every size', async ({ app }) => {
  const page = await app.open();
  const card = page.getByRole('region', { name: 'Choose what to clean' });
  const fields = [card.getByRole('combobox', { name: 'Account' }), card.getByRole('combobox', { name: 'What to include' })];
  const quickRange = card.getByRole('combobox', { name: 'Quick date range' });
  const dates = [card.getByRole('button', { name: /^From / }), card.getByRole('button', { name: /^To / })];
  const quickRanges = await quickRange.evaluate((element: HTMLSelectElement) => [...element.options].map((option) => option.text));
  const chosenText = (select: Locator) => select.evaluate((element: HTMLSelectElement) => element.selectedOptions[0]?.text);
  const expectWhole = async (state: string) => {
    await page.evaluate(() => document.fonts.ready);
    for (const size of DESIGN_SIZES) {
      await page.setViewportSize(size);
      for (const field of fields) expect(await showsWhole(field), `"${await chosenText(field)}" ${state} at ${size.width} px`).toBe(true);
      for (const label of quickRanges) {
        await quickRange.selectOption({ label });
        expect(await showsWhole(quickRange), `"${label}" ${state} at ${size.width} px`).toBe(true);
        for (const date of dates) expect(await dateShownWhole(date), `${await date.textContent()} after "${label}" at ${size.width} px`).toBe(true);
      }
    }
  };
  await card.getByText('Connect an account first').waitFor({ state: 'attached' });
  // The longest kind of items.
  await fields[1]!.selectOption({ label: 'Votes, saved and hidden' });
  await expectWhole('signed out');

  await fields[1]!.selectOption({ label: 'All content' });
  await signInThroughWindow(app, page);
  await expect.poll(() => fields[0]!.evaluate((element: HTMLSelectElement) => element.selectedOptions[0]?.text)).toBe('u/sample_user');
  await expectWhole('signed in');
  // The widest quick range, for the eye.
  await quickRange.selectOption({ label: 'Older than 90 days' });
  await shootAtEverySize(app, 'cleanup-form', [card.getByRole('heading', { name: 'Choose what to clean' }), card.getByRole('combobox', { name: 'Pace' })]);

  await page.getByRole('button', { name: 'About Veldane' }).click();
  await shootAtEverySize(app, 'about', [page.getByRole('heading', { name: 'About Veldane' }), page.getByRole('button', { name: 'Open folder' })]);
});

test('Settings, which only a page for screenshots opens, keeps its heading and rows at every size', async ({ app }) => {
  const page = await app.open(SETTINGS_PAGE);
  const heading = page.getByRole('heading', { name: 'Settings' });
  await heading.waitFor();
  const rows = ['Account tokens', 'Request limits', 'Activity history', 'Connection policy'].map((title) => page.getByText(title, { exact: true }));
  for (const row of rows) await row.waitFor();
  // No control of the app leads here.
  expect(await page.getByRole('navigation', { name: 'Primary' }).getByRole('button', { name: 'Settings' }).count()).toBe(0);
  await shootAtEverySize(app, 'settings', [heading, ...rows]);
});

test('the note under the Run button about many changes is drawn as a calm note, not a bare outline', async ({ app }) => {
  const page = await app.open();
  await signInThroughWindow(app, page);
  const card = page.getByRole('region', { name: 'Choose what to clean' });
  // Every loaded item: more changes than the note waits for.
  await card.getByRole('combobox', { name: 'Quick date range' }).selectOption({ label: 'All time' });
  const note = card.getByText('Reddit may ask accounts that make many changes quickly to confirm they are a person.', { exact: false });
  await note.waitFor();
  const look = await note.evaluate((element) => {
    const style = getComputedStyle(element);
    return { border: style.borderTopColor, text: style.color, background: style.backgroundColor };
  });
  expect(look.border, 'an outline in the text colour').not.toBe(look.text);
  expect(look.background).not.toBe('rgba(0, 0, 0, 0)');
});

test('the Clean Up heading keeps one line beside its counts, wide and at 960 px', async ({ app }) => {
  const page = await app.open();
  await signInThroughWindow(app, page);
  const card = page.getByRole('region', { name: 'Choose what to clean' });
  // The longest counts: every item, and one kept.
  await card.getByRole('combobox', { name: 'Quick date range' }).selectOption({ label: 'All time' });
  await card.getByRole('button', { name: 'Keep this item' }).first().click();
  const kept = card.getByText('1 kept by your rules', { exact: true });
  await kept.waitFor();
  const heading = card.getByRole('heading', { name: 'Choose what to clean' });
  for (const size of DESIGN_SIZES.slice(0, 2)) {
    await page.setViewportSize(size);
    const lines = await heading.evaluate((element) => {
      const range = document.createRange();
      range.selectNodeContents(element);
      return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
    });
    expect(lines, `heading lines at ${size.width} px`).toBe(1);
    expect(overlaps(await box(heading), await box(kept)), `heading and count at ${size.width} px`).toBe(false);
  }
});
