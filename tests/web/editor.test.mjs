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
  inContext,
  freePort,
  openGame,
  phone,
  play,
  ready,
  screenshot,
  runWithInput,
  serverProgram,
  startWebServer,
  tap,
  typeName,
  useServers,
  waitForState,
  watchErrors,
} from './harness.mjs';

const servers = useServers();
const tablet = { viewport: { width: 820, height: 1180 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
const letters = { Up: 'U', Down: 'D', Left: 'L', Right: 'R' };

// axe comes into the page as a script of the test's own.
const withContext = (options, body) => inContext(servers.browser, { bypassCSP: true, ...options }, body);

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
    // A zombie's level is solved frame by frame in the worker: no task of the page's waits for it.
    await page.evaluate(() => {
      window.longTasks = [];
      new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => e.duration)))
        .observe({ type: 'longtask' });
    });
    await cell(page, 0).focus();
    await page.keyboard.press('y');
    await verdictMatches(page, /^(Winnable|Cannot be won)/);
    const longest = Math.max(0, ...(await page.evaluate(() => window.longTasks)));
    assert.ok(longest < 200, `a task of ${longest} ms while the zombie's level was solved`);
    await page.keyboard.press('f');
    assert.equal(await verdictMatches(page, /^Winnable/), won);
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
    // Only up and down shown: the piece never leaves its column for the chest's.
    await page.check('input[name="shown"][value="updown"]');
    await verdictMatches(page, /^Cannot be won: no presses bring the piece to the chest \(row 1, column 8\)$/);
    await page.check('input[name="shown"][value="all"]');
    await verdictMatches(page, /^Winnable/);
    await page.click('#palette button[data-tool="start"]');
    await cell(page, 7).click();
    await verdictMatches(page, /^Cannot be played: the start and the chest are one cell/);
    assert.deepEqual(await axeViolations(page), []);
  }));

// A teacher signed in to the class service opens the editor at the class's own folder, draws a
// level and gives the class the pack; a phone at the children's link plays it to its win.
test("a pack the editor gives a class opens from the children's link", { timeout: 180_000 }, async () => {
  const folder = await mkdtemp(path.join(tmpdir(), 'xmarks-editor-class-'));
  const db = path.join(folder, 'scores.sqlite');
  let service;
  try {
    const port = await freePort();
    const origin = `http://127.0.0.1:${port}`;
    const run = (...args) => promisify(execFile)(serverProgram, [...args, '--db', db]);
    const { stdout } = await run('class', 'add', '5B', '--origin', origin);
    const [, children, code] = /children's link: (http:\/\/\S+\/c\/([0-9A-Z]+)\/)$/m.exec(stdout);
    await runWithInput(serverProgram, ['teacher', 'add', 'Mr Oak', '--db', db], 'acorns and oaks\n');
    await run('teacher', 'grant', 'Mr Oak', code);
    service = await startWebServer({ db, port });
    let won;
    await withContext(desktop, async (context) => {
      const page = await context.newPage();
      const errors = watchErrors(page);
      // Not signed in: the editor says what to do, and nothing is given.
      await page.goto(`${origin}/c/${code}/edit/`);
      await page.waitForSelector('#palette button[data-tool="3"]');
      assert.equal(await page.inputValue('#class-code'), code);
      await page.click('#palette button[data-tool="3"]');
      await cell(page, 50).click();
      won = await verdictMatches(page, /^Winnable in \d+ presses: /);
      await page.fill('#title', 'Bombs');
      await page.click('#attach');
      await page.waitForFunction(() => /^Sign in/.test(document.getElementById('class-said').textContent));
      await page.goto(`${origin}/sign-in?next=/c/${code}/edit/`);
      await page.fill('input[name=name]', 'Mr Oak');
      await page.fill('input[name=password]', 'acorns and oaks');
      await Promise.all([page.waitForURL(`${origin}/c/${code}/edit/`), page.click('button[type=submit]')]);
      // The levels drawn before signing in are still there.
      await page.waitForSelector('#palette button[data-tool="3"]');
      assert.match(await cell(page, 50).getAttribute('aria-label'), /: Bomb$/);
      assert.equal(await verdictMatches(page, /^Winnable/), won);
      await page.click('#attach');
      await page.waitForFunction(() => /^Class \w+ now plays/.test(document.getElementById('class-said').textContent));
      assert.equal(await page.locator('#class-said').textContent(),
        `Class ${code} now plays "Bombs", 1 level: its children's link opens them.`);
      // The browser logs the refusal before signing in, and the sign-in page's missing icon.
      assertNoErrors(errors.filter((e) => !/status of 401 .*\/pack:|\/favicon\.ico/.test(e)));
    });
    await withContext(phone, async (context) => {
      const { page, errors } = await openGame(context, `${children}?level=1`);
      await ready(page);
      await waitForState(page, { scene: 'Game_Scene', level: 1, ready: true });
      const posted = page.waitForResponse((r) => r.request().method() === 'POST' && r.url().endsWith('/kelvark/scores'),
        { timeout: 30_000 });
      await play(page, pressesOf(won));
      assert.equal((await posted).status(), 201);
      assertNoErrors(errors);
    });
  } finally {
    await service?.stop();
    await rm(folder, { recursive: true, force: true });
  }
});
