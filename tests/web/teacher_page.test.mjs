// The teacher's class page in Debian's chromium during a lesson: four children played by the
// real game headless (xmarks replay), each posting its play into the class, one never winning
// and one winning only by following hints. The page, open before they start, fills in live
// without a reload: who needs help, each child on each level, and the level's board with
// where attempts ended. axe finds nothing wrong on either page, on a desktop or on a phone.
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  assertNoErrors,
  desktop,
  desktopXmarks,
  launchBrowser,
  phone,
  axeViolations,
  screenshot,
  shotsDir,
  startWebServer,
  watchErrors,
  winningPresses,
} from './harness.mjs';


let folder;
let web;
let browser;

before(async () => {
  folder = await mkdtemp(path.join(tmpdir(), 'xmarks-teacher-'));
  [web, browser] = await Promise.all([startWebServer({ db: path.join(folder, 'scores.sqlite') }), launchBrowser()]);
});

after(async () => {
  await browser?.close();
  await web?.stop();
  if (folder) await rm(folder, { recursive: true, force: true });
});

// One child at their device: the real game, headless, posting into the class of this machine.
const child = (name, device, level, presses) =>
  desktopXmarks('replay', '--level', String(level), '--presses', presses, '--seed', '1', '--name', name,
    '--device', device, '--score-url', `${web.url}api/v2/`);

test('a lesson fills the open class page live: who needs help, the grid and the board', async () => {
  // axe comes into the page as a script of the test's own, which the page's policy would refuse.
  const context = await browser.newContext({ ...desktop, timezoneId: 'Asia/Tokyo', bypassCSP: true });
  const page = await context.newPage();
  const errors = watchErrors(page);
  await page.goto(`${web.url}class`);
  // The script says the browser's zone once and the page comes back in it, then listens.
  await page.waitForFunction(() => document.getElementById('live-status')?.textContent.startsWith('Live'), null,
    { timeout: 10_000 });
  assert.match(await page.textContent('main'), /times in Asia\/Tokyo/);
  await page.evaluate(() => { window.stillThisPage = true; });

  const win12 = await winningPresses(12);
  // Ann wins level 12; Bo walks into a bomb again and again and never wins; Cy asks for a hint
  // before every press and follows each; Dee wins level 1.
  await child('Ann', 'ann-device-01', 12, win12);
  await child('Bo <script>', 'bo-device-001', 12, 'LLLLLLLLLL');
  await child('Cy', 'cy-device-001', 12, [...win12].map((press) => `T${press}`).join(''));
  await child('Dee', 'dee-device-01', 1, await winningPresses(1));

  await page.waitForFunction(() => document.querySelectorAll('table.grid tbody tr').length === 4, null,
    { timeout: 5000 });
  assert.equal(await page.evaluate(() => window.stillThisPage), true, 'the page updated without a reload');
  const help = await page.textContent('section.help');
  assert.match(help, /Bo <script>/);
  assert.match(help, /hit a bomb ×\d/);
  for (const fine of ['Ann', 'Cy', 'Dee']) assert.doesNotMatch(help, new RegExp(`\\b${fine}\\b`));
  // Each child's cell of each level, by the level's number (a win opens the next level, so
  // its column is there too).
  const cells = await page.evaluate(() => {
    const numbers = [...document.querySelectorAll('table.grid thead th.lvlh a')].map((a) => a.textContent);
    return Object.fromEntries([...document.querySelectorAll('table.grid tbody tr')].map((row) => [
      row.querySelector('th a').textContent,
      Object.fromEntries([...row.querySelectorAll('td')].map((td, i) => [numbers[i], td.className])),
    ]));
  });
  const kinds = (name, ...levels) => levels.map((level) => cells[name][level]);
  assert.deepEqual(kinds('Ann', '1', '12'), ['none', 'won'], JSON.stringify(cells));
  assert.deepEqual(kinds('Bo <script>', '1', '12'), ['none', 'trying']);
  assert.deepEqual(kinds('Cy', '1', '12'), ['none', 'hinted']);
  assert.deepEqual(kinds('Dee', '1', '12'), ['won', 'none']);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  await screenshot(page, 'teacher-class.png');
  // The whole page, as the README shows it.
  await page.screenshot({ path: path.join(shotsDir, 'teacher-class-whole.png'), fullPage: true });
  assert.deepEqual(await axeViolations(page), []);

  // The level's page from its column: the board, with Bo's bombs on it.
  await page.click('table.grid th.lvlh >> text=12');
  await page.waitForSelector('svg.board');
  const ended = await page.evaluate(() =>
    [...document.querySelectorAll('svg.board g title')].map((t) => t.textContent).filter((t) => t.includes('ended here')));
  assert.ok(ended.some((t) => /bomb, \d+ attempts ended here/.test(t)), ended.join('\n'));
  assert.ok((await page.$$('svg.board circle')).length >= 1);
  await screenshot(page, 'teacher-level.png');
  assert.deepEqual(await axeViolations(page), []);
  assertNoErrors(errors.filter((e) => !e.includes('favicon')));
  await context.close();
});

test('on a phone held upright the class page is a card for each child and nothing scrolls sideways', async () => {
  const context = await browser.newContext({ ...phone, bypassCSP: true });
  const page = await context.newPage();
  const errors = watchErrors(page);
  await page.goto(`${web.url}class`);
  await page.waitForSelector('table.grid');
  const sideways = await page.evaluate(() => document.scrollingElement.scrollWidth - window.innerWidth);
  assert.ok(sideways <= 0, `the page scrolls ${sideways} px sideways`);
  const display = await page.evaluate(() => getComputedStyle(document.querySelector('table.grid tbody tr')).display);
  assert.equal(display, 'block');
  await screenshot(page, 'teacher-class-phone.png');
  assert.deepEqual(await axeViolations(page), []);
  assertNoErrors(errors.filter((e) => !e.includes('favicon')));
  await context.close();
});
