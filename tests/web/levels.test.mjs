// A teacher's levels reach a child through a link: ?levels=CODE1,CODE2,... plays them on a
// phone in place of the built-in ones; a level that cannot be won is left out, the others
// played by their numbers, and the name screen's box says which and why; a link of none that
// can be played is refused there, and the built-in levels are played.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
  assertNoErrors,
  desktopXmarks,
  launchBrowser,
  openGame,
  phone,
  play,
  ready,
  screenshot,
  startScoreServer,
  startWebServer,
  state,
  tap,
  typeName,
  waitForState,
} from './harness.mjs';

const lessonFile = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../levels/first-lesson.json');
// A chest walled in on an open board: the solver finds no way to it.
const walledIn = 'MD4knIAAAAAAAAwIDCEIQgK';

let web;
let score;
let browser;

before(async () => {
  [web, score, browser] = await Promise.all([startWebServer(), startScoreServer(), launchBrowser()]);
});

after(async () => {
  await browser?.close();
  await web?.stop();
  await score?.stop();
});

function gameUrl(codes) {
  const settings = new URLSearchParams({ 'score-url': `${score.origin}/api/v2/` });
  return `${web.url}?levels=${codes.join(',')}&${settings}`;
}

async function onPhone(body) {
  const context = await browser.newContext({ locale: 'en-US', ...phone });
  try {
    return await body(context);
  } finally {
    await context.close();
  }
}

async function nameAndPlay(page) {
  await ready(page);
  await waitForState(page, { scene: 'User_Info_Scene' });
  await typeName(page, ['M', 'i', 'a']);
  await tap(page, 'ConfirmButton');
}

test('on a phone, three levels from a link are played from the first to the finish, each win posted by its number', { timeout: 120_000 }, () =>
  onPhone(async (context) => {
    const codes = (await desktopXmarks('level', 'code', lessonFile)).trim().split('\n');
    assert.equal(codes.length, 3);
    // The winning presses, as `xmarks level check` prints them: "1 10 UUUUURRRRR won".
    const rows = (await desktopXmarks('level', 'check', lessonFile)).trim().split('\n').slice(0, 3);
    const { page, errors } = await openGame(context, gameUrl(codes));
    await nameAndPlay(page);
    for (const [index, row] of rows.entries()) {
      const level = index + 1;
      await waitForState(page, { scene: 'Game_Scene', level, ready: true });
      if (level === 3) await screenshot(page, 'pack-level-3.png');
      await play(page, row.split(' ')[2]);
      const post = new URLSearchParams((await score.post(index)).body);
      assert.equal(post.get('level'), String(level));
      assert.equal(post.get('name'), 'Mia');
    }
    await waitForState(page, { scene: 'Finish_Scene' }, 30_000);
    await screenshot(page, 'pack-finish.png');
    assertNoErrors(errors);
  }));

test('on a phone, a link with one level of three that cannot be won plays the other two by their numbers, its first screen saying which was left out', { timeout: 120_000 }, () =>
  onPhone(async (context) => {
    const codes = (await desktopXmarks('level', 'code', lessonFile)).trim().split('\n');
    const rows = (await desktopXmarks('level', 'check', lessonFile)).trim().split('\n').slice(0, 3);
    const { page, errors } = await openGame(context, gameUrl([codes[0], walledIn, codes[2]]));
    await ready(page);
    const shown = await waitForState(page, { scene: 'User_Info_Scene' });
    const box = shown.notice.replaceAll('\n', ' ');
    assert.ok(box.startsWith('Some of your levels were left out Level 2 was left out: it cannot be won'), box);
    // The box's words reach a screen reader as the page's own text.
    const said = await page.evaluate(() => document.getElementById('said').textContent.replace(/\s+/g, ' '));
    assert.ok(said.includes('Some of your levels were left out') && said.includes('Level 2 was left out'), said);
    await screenshot(page, 'pack-left-out.png');
    // The posts of the tests before are on the same service.
    const postsBefore = score.posts.length;
    await nameAndPlay(page);
    // The lesson's levels 1 and 3, each shown and posted by its number in the link.
    for (const [index, [row, level]] of [[rows[0], 1], [rows[2], 3]].entries()) {
      await waitForState(page, { scene: 'Game_Scene', level, ready: true });
      await play(page, row.split(' ')[2]);
      const post = new URLSearchParams((await score.post(postsBefore + index)).body);
      assert.equal(post.get('level'), String(level));
    }
    await waitForState(page, { scene: 'Finish_Scene' }, 30_000);
    assertNoErrors(errors);
  }));

test('on a phone, a link whose every level cannot be won is refused in the box on the name screen, and the built-in levels are played', { timeout: 60_000 }, () =>
  onPhone(async (context) => {
    const { page, errors } = await openGame(context, gameUrl([walledIn]));
    await ready(page);
    const shown = await waitForState(page, { scene: 'User_Info_Scene' });
    assert.match(shown.notice.replaceAll('\n', ' '),
      /^The built-in levels are played instead These levels were not loaded: level 1 cannot be won/);
    await screenshot(page, 'pack-refused.png');
    await nameAndPlay(page);
    await waitForState(page, { scene: 'Game_Scene', level: 50, ready: true });
    assertNoErrors(errors);
  }));
