// The class page in Debian's chromium, after real plays of the desktop game posted their
// scores to xmarks-server under hostile names: every name is stored and shown exactly as the
// game sent it, nothing in a name runs as script, and on a phone held upright every page
// reads without scrolling sideways.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import {
  assertNoErrors,
  desktopXmarks,
  launchBrowser,
  openGame,
  phone,
  screenshot,
  startWebServer,
  winningPresses,
} from './harness.mjs';

// Names a child, a sibling or a prankster might type; each within the name field's 32
// characters and free of control and direction characters, which the field itself refuses.
const names = [
  '<script>window.pwned=1</script>', '<img src=x onerror=pwned=1>', '"><b>bold</b>', "O'Brien",
  'Tom & Jerry', '100% sure', 'a+b=c', 'Zoë', '名前', '😀 smile', 'x < y > z', '&amp; &lt;', '`backtick`',
  'back\\slash', '{"json":1}', '=1+1', '+SUM(A1)', '-2', '@home', 'semi;colon', 'comma, name',
  'ˈfənɛtɪk', 'Åsa Øberg', 'Ελένη', 'Иван', 'مريم', 'שרה', '   spaces   ', 'javascript:alert(1)',
  'A'.repeat(32),
];
// The longest of the hostile names, who also won levels 2 and 3: a page of their own with a
// chart and wins against other levels' bests.
const longHostile = '<script>window.pwned=1</script>';

let folder;
let web;
let browser;

before(async () => {
  folder = await mkdtemp(path.join(tmpdir(), 'xmarks-class-'));
  [web, browser] = await Promise.all([startWebServer({ db: path.join(folder, 'scores.sqlite') }), launchBrowser()]);
});

// The real game's plays that the tests read, made once for whichever test asks first.
let played;
function play() {
  played ??= (async () => {
    const post = (level, presses, name) =>
      desktopXmarks('replay', '--level', String(level), '--presses', presses, '--seed', '1', '--name', name,
        '--score-url', `${web.url}api/v2/`);
    for (const name of names) await post(1, 'RLR', name);
    for (const level of [2, 3]) await post(level, await winningPresses(level), longHostile);
  })();
  return played;
}

after(async () => {
  await browser?.close();
  await web?.stop();
  if (folder) await rm(folder, { recursive: true, force: true });
});

test('30 hostile names posted by the real game are kept and shown exactly, and none runs', { timeout: 240_000 }, async () => {
  await play();

  // What was kept: the name as the field gives it (trimmed), for every play.
  const rows = await (await fetch(`${web.url}api/v2/scores?level=1`)).json();
  const kept = rows.map((r) => r.name).sort();
  assert.deepEqual(kept, names.map((n) => n.trim()).sort());

  const context = await browser.newContext({ locale: 'en-US', ...phone });
  try {
    const { page, errors } = await openGame(context, `${web.url}class`);
    await page.waitForLoadState('domcontentloaded');
    const text = await page.evaluate(() => document.body.innerText);
    for (const name of names) assert.ok(text.includes(name.trim()), `the class page does not show ${JSON.stringify(name)}`);
    assert.equal(await page.evaluate(() => window.pwned), undefined, 'a name ran as script');
    // The one script is the service's own, which keeps the page up to date; none is written in it.
    const scripts = await page.locator('script').evaluateAll((all) => all.map((s) => s.getAttribute('src') ?? s.textContent));
    assert.deepEqual(scripts, ['/live.js'], 'the class page holds a script of its own');
    assertNoErrors(errors.filter((e) => !e.includes('favicon')));
  } finally {
    await context.close();
  }
});

test('on a phone held upright the class, a level and a player fit its width, each value named', { timeout: 240_000 }, async () => {
  await play();
  const context = await browser.newContext({ locale: 'en-US', ...phone });
  try {
    const pages = { class: 'class', level: 'level/1', player: `player?name=${encodeURIComponent(longHostile)}` };
    for (const [which, address] of Object.entries(pages)) {
      const { page, errors } = await openGame(context, `${web.url}${address}`);
      await page.waitForLoadState('load');
      const seen = await page.evaluate(() => {
        const sideways = [...document.querySelectorAll('body *')].filter(
          (e) => e.scrollWidth > e.clientWidth && ['auto', 'scroll'].includes(getComputedStyle(e).overflowX),
        );
        // Each cell on a card is named by its column's heading.
        const misnamed = [];
        // The grid's cards name each cell by its level, inside the cell itself.
        for (const table of document.querySelectorAll('table:not(.grid)')) {
          const headings = [...table.querySelectorAll('th')].map((th) => th.textContent);
          for (const row of table.querySelectorAll('tbody tr'))
            [...row.cells].forEach((cell, i) => {
              const name = getComputedStyle(cell, '::before').content;
              if (name !== JSON.stringify(headings[i])) misnamed.push(`${headings[i]} named ${name}`);
            });
        }
        return {
          pageWidth: document.documentElement.scrollWidth,
          screenWidth: window.innerWidth,
          sideways: sideways.map((e) => `<${e.localName} class="${e.className}"> ${e.scrollWidth} px in ${e.clientWidth} px`),
          wider: [...document.querySelectorAll('main *')]
            .filter((e) => e.getBoundingClientRect().right > window.innerWidth)
            .map((e) => `<${e.localName}> ends at ${Math.round(e.getBoundingClientRect().right)} px`),
          misnamed: [...new Set(misnamed)],
          tables: document.querySelectorAll('table').length,
          chartWidth: document.querySelector('svg')?.getBoundingClientRect().width,
        };
      });
      // A page wider than the phone is shown zoomed out, and then the screen is as wide as it.
      const { width } = phone.viewport;
      assert.ok(
        seen.pageWidth <= seen.screenWidth && seen.screenWidth === width,
        `/${address}: the page is ${seen.pageWidth} px wide, shown ${seen.screenWidth} px across a ${width} px phone`,
      );
      assert.deepEqual(seen.sideways, [], `/${address}: these scroll sideways`);
      assert.deepEqual(seen.wider, [], `/${address}: these reach past the screen's right edge`);
      assert.ok(seen.tables > 0, `/${address}: no table`);
      assert.deepEqual(seen.misnamed, [], `/${address}: cells not named by their column`);
      if (which === 'player')
        assert.ok(seen.chartWidth > width * 0.8, `/${address}: the chart is ${seen.chartWidth} px across a ${width} px phone`);
      await screenshot(page, `class-page-phone-${which}.png`);
      assertNoErrors(errors.filter((e) => !e.includes('favicon')));
      await page.close();
    }
  } finally {
    await context.close();
  }
});
