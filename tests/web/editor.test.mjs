// The level editor as a teacher uses it, on a laptop and on a tablet: a level drawn by clicks,
// drags and keys, told at once why it cannot be won and then that it can, played, and shared
// as codes, a link a phone plays, a QR code and a level file; a paste that is not a level told
// in one line with nothing lost; the levels kept over a reload; nothing axe finds wrong.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import {
  assertNoErrors,
  axeViolations,
  desktop,
  openGame,
  phone,
  play,
  ready,
  screenshot,
  serverProgram,
  tap,
  typeName,
  useServers,
  waitForState,
  watchErrors,
} from './harness.mjs';

const servers = useServers();
const tablet = { viewport: { width: 820, height: 1180 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
const letters = { Up: 'U', Down: 'D', Left: 'L', Right: 'R' };

async function withContext(options, body) {
  const context = await servers.browser.newContext({ locale: 'en-US', bypassCSP: true, ...options });
  try {
    return await body(context);
  } finally {
    await context.close();
  }
}

async function openEditor(context) {
  const page = await context.newPage();
  const errors = watchErrors(page);
  await page.goto(`${servers.web.url}edit/`);
  await page.waitForSelector('#palette button[data-tool="3"]');
  return { page, errors };
}

const verdict = (page) => page.locator('#verdict').textContent();
// Waits until the verdict matches, and says what it was if it does not.
async function verdictMatches(page, pattern) {
  try {
    await page.waitForFunction((source) => new RegExp(source).test(document.getElementById('verdict').textContent),
      pattern.source, { timeout: 20_000, polling: 50 });
  } catch {
    assert.fail(`the verdict is ${JSON.stringify(await verdict(page))}, not ${pattern}`);
  }
  return verdict(page);
}
// The presses of a winnable verdict: "Winnable in 3 presses: Up, Right, Down" is URD.
const pressesOf = (words) => words.split(': ')[1].split(', ').map((w) => letters[w]).join('');
const cell = (page, n) => page.locator(`#board > button[data-cell="${n}"]`);

// A finger put down on the middle of one box and drawn to the middle of another.
async function fingerDrag(page, from, to) {
  const cdp = await page.context().newCDPSession(page);
  const at = (box, f) => ({ x: box.x + box.width / 2 + f * (to.x - from.x), y: box.y + box.height / 2 + f * (to.y - from.y) });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [at(from, 0)] });
  for (let step = 1; step <= 12; ++step)
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [at(from, step / 12)] });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}

// Plays a link of the editor's on a phone, to the win of each of its `wins` levels.
async function playOnPhone(link, wins) {
  await withContext(phone, async (context) => {
    const url = new URL(link);
    url.searchParams.set('score-url', `${servers.score.origin}/api/v2/`);
    const { page, errors } = await openGame(context, url.href);
    await ready(page);
    await waitForState(page, { scene: 'User_Info_Scene' });
    await typeName(page, ['A', 'n', 'a']);
    await tap(page, 'ConfirmButton');
    const postsBefore = servers.score.posts.length;
    for (const [index, presses] of wins.entries()) {
      await waitForState(page, { scene: 'Game_Scene', level: index + 1, ready: true });
      await play(page, presses);
      const post = new URLSearchParams((await servers.score.post(postsBefore + index)).body);
      assert.equal(post.get('level'), String(index + 1));
    }
    assertNoErrors(errors);
  });
}

test('on a laptop, a level drawn by clicks and keys is told why it cannot be won, mended, told winnable, and played to its win', { timeout: 120_000 }, () =>
  withContext(desktop, async (context) => {
    const { page, errors } = await openEditor(context);
    await verdictMatches(page, /^Winnable in \d+ presses/);
    // The chest to the middle of the board, and walls round it: three clicked, one by keys.
    await page.click('#palette button[data-tool="chest"]');
    await cell(page, 27).click();
    await page.click('#walls button[data-tool="1"]');
    for (const n of [19, 26, 28]) await cell(page, n).click();
    await cell(page, 28).focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('w');
    assert.equal(await verdictMatches(page, /^Cannot be won/), 'Cannot be won: the chest is walled in (row 4, column 4)');
    assert.match(await cell(page, 27).getAttribute('class'), /marked/);
    assert.match(await cell(page, 27).getAttribute('aria-label'), /^Row 4, column 4: Floor, the chest, marked: the chest is walled in$/);
    await screenshot(page, 'editor-walled-in.png');
    // Mended: the wall below the chest painted back to floor with its key.
    await page.keyboard.press('f');
    const won = await verdictMatches(page, /^Winnable in \d+ presses: /);
    assert.ok(await page.locator('#way polyline').count(), 'the way is not drawn');
    assert.equal(await cell(page, 27).getAttribute('class'), '');
    // Undone and done again, with the keyboard.
    await page.keyboard.press('Control+z');
    await verdictMatches(page, /^Cannot be won: the chest is walled in/);
    await page.keyboard.press('Control+y');
    assert.equal(await verdictMatches(page, /^Winnable/), won);
    await screenshot(page, 'editor-winnable.png');
    // Play it: the game opens on the level, which the verdict's way wins.
    const href = await page.locator('#play').getAttribute('href');
    assert.match(href, /\?levels=[A-Za-z0-9_-]+$/);
    await playOnPhone(href, [pressesOf(won)]);
    assertNoErrors(errors);
  }));

test('on a tablet, a pack painted by drags is shared as codes, a link a phone plays, a QR code and a level file', { timeout: 180_000 }, () =>
  withContext(tablet, async (context) => {
    const { page, errors } = await openEditor(context);
    await verdictMatches(page, /^Winnable/);
    // A row of bombs dragged across by a finger, with a gap at its end for the way through.
    await page.locator('#palette button[data-tool="3"]').tap();
    await cell(page, 24).scrollIntoViewIfNeeded();
    await fingerDrag(page, await cell(page, 24).boundingBox(), await cell(page, 30).boundingBox());
    for (const n of [24, 27, 30]) assert.match(await cell(page, n).getAttribute('aria-label'), /: Bomb$/);
    const first = await verdictMatches(page, /^Winnable in \d+ presses: /);
    // One undo takes back the whole drag.
    await page.click('#undo');
    assert.match(await cell(page, 27).getAttribute('aria-label'), /: Floor$/);
    await page.click('#redo');
    // A second level, with steps of two, and a title.
    await page.click('#add');
    await page.fill('#step-right', '2');
    await page.dispatchEvent('#step-right', 'change');
    const second = await verdictMatches(page, /^Winnable in \d+ presses: /);
    await page.fill('#title', 'Week 3');
    await page.waitForFunction(() => document.getElementById('codes').value.split(',').length === 2 &&
      document.querySelector('#qr svg') && document.getElementById('download').href.startsWith('blob:'));
    const link = await page.locator('#link').getAttribute('href');
    const codes = (await page.inputValue('#codes')).split(/,\s*/);
    assert.equal(link, `${servers.web.url}?levels=${codes.join(',')}&title=Week%203`);
    await screenshot(page, 'editor-pack.png');
    // The file downloaded is one `xmarks level check` wins, with its title.
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    assert.equal(download.suggestedFilename(), 'Week-3.json');
    const dir = await mkdtemp(path.join(tmpdir(), 'xmarks-editor-'));
    try {
      const file = path.join(dir, 'week3.json');
      await download.saveAs(file);
      assert.match(await readFile(file, 'utf8'), /"title": "Week 3"/);
      const { stdout } = await promisify(execFile)(path.join(path.dirname(serverProgram), 'xmarks'), ['level', 'check', file]);
      assert.match(stdout, /^1 \d+ [UDLR]+ won\n2 \d+ [UDLR]+ won\n2 of 2 levels won\n$/);
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
    await playOnPhone(link, [pressesOf(first), pressesOf(second)]);
    assertNoErrors(errors);
  }));

test('a paste that is not a level is told in one line in the words of level check, and nothing drawn is lost, over a reload and offline', { timeout: 90_000 }, () =>
  withContext(desktop, async (context) => {
    const { page, errors } = await openEditor(context);
    await page.click('#palette button[data-tool="15"]');
    await cell(page, 10).click();
    await page.fill('#title', 'Kept');
    const { stderr } = await promisify(execFile)(path.join(path.dirname(serverProgram), 'xmarks'), ['level', 'check', 'AB_CD'])
      .catch((e) => e);
    for (const pasted of ['AB_CD', '{"levels": [{"map": [0]}]}']) {
      const before = await page.locator('#problem').textContent();
      await page.fill('#paste', pasted);
      await page.click('#read');
      await page.waitForFunction((before) => ![before, ''].includes(document.getElementById('problem').textContent), before);
      const line = await page.locator('#problem').textContent();
      if (pasted === 'AB_CD') assert.equal(`xmarks level check: ${line}\n`, stderr);
      else assert.match(line, /^the pasted text: level 1: /);
      assert.equal(await page.locator('#levels li').count(), 1);
      assert.match(await cell(page, 10).getAttribute('aria-label'), /: Black hole$/);
    }
    await page.reload();
    await page.waitForSelector('#palette button');
    assert.match(await cell(page, 10).getAttribute('aria-label'), /: Black hole$/);
    assert.equal(await page.inputValue('#title'), 'Kept');
    // Kept by the game's worker once opened, the editor draws and solves without a network.
    await page.waitForFunction(async () => {
      for (const name of await caches.keys()) if (await (await caches.open(name)).match('/edit/')) return true;
      return false;
    }, null, { timeout: 30_000, polling: 200 });
    await context.setOffline(true);
    await page.reload();
    await page.waitForSelector('#palette button[data-tool="3"]');
    assert.match(await cell(page, 10).getAttribute('aria-label'), /: Black hole$/);
    await page.click('#palette button[data-tool="3"]');
    await cell(page, 11).click();
    await verdictMatches(page, /^Winnable in \d+ presses/);
    await context.setOffline(false);
    assertNoErrors(errors);
  }));

test('axe finds nothing wrong on the editor, with a level that cannot be won and with one that can', { timeout: 90_000 }, () =>
  withContext(desktop, async (context) => {
    const { page } = await openEditor(context);
    await verdictMatches(page, /^Winnable/);
    await page.waitForSelector('#qr svg');
    assert.deepEqual(await axeViolations(page), []);
    await page.click('#palette button[data-tool="start"]');
    await cell(page, 7).click();
    await verdictMatches(page, /^Cannot be played: the start and the chest are one cell/);
    assert.deepEqual(await axeViolations(page), []);
  }));
