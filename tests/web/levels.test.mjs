// A teacher's levels reach a child through a link: ?levels=CODE1,CODE2,... plays them on a
// phone in place of the built-in ones, and a link with a level that cannot be won is refused
// with its reason on the name screen.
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

test('on a phone, a link with a level that cannot be won is refused in one line on the name screen', { timeout: 60_000 }, () =>
  onPhone(async (context) => {
    const codes = (await desktopXmarks('level', 'code', lessonFile)).trim().split('\n');
    const { page, errors } = await openGame(context, gameUrl([codes[0], walledIn]));
    await ready(page);
    const shown = await waitForState(page, { scene: 'User_Info_Scene' });
    assert.equal(
      shown.notice.replaceAll('\n', ' '),
      'The built-in levels are played instead These levels were not loaded: level 2 cannot be won: the chest is on a wall (row 8, column 7).',
    );
    await screenshot(page, 'pack-refused.png');
    // The built-in game is played instead.
    await nameAndPlay(page);
    await waitForState(page, { scene: 'Game_Scene', level: 50, ready: true });
    assertNoErrors(errors);
  }));
