// The web build in Debian's chromium, played as a child plays it on a phone: real taps at
// the buttons' centres, a name typed through the on-screen keyboard's input, scores that
// reach a real service, and a game that still opens once the server is gone.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  assertNoErrors,
  desktop,
  desktopXmarks,
  launchBrowser,
  openGame,
  phone,
  play,
  ready,
  scenes,
  screenshot,
  startScoreServer,
  startWebServer,
  state,
  tap,
  typeName,
  waitForState,
  watchErrors,
  updateReachesPhone,
  webBuild,
  winningPresses,
  gameFile,
} from './harness.mjs';
import { cp, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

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

// Every page gets the local score service and Facebook page, so that nothing the game sends
// can leave the machine; `query` comes first, as a player's link would have it.
const facebookPath = '/facebook/xmarks?from=game';
function gameUrl(query = '') {
  const settings = new URLSearchParams({ 'score-url': `${score.origin}/api/v2/`, 'facebook-url': score.origin + facebookPath });
  return `${web.url}?${query ? `${query}&` : ''}${settings}`;
}

async function withContext(options, body) {
  const context = await browser.newContext({ locale: 'en-US', ...options });
  try {
    return await body(context);
  } finally {
    await context.close();
  }
}

// A name with a letter rubbed out, so that Backspace is part of every name typed.
const nameKeys = ['A', 'd', 'x', 'Backspace', 'a'];
const typedName = 'Ada';

// With `shots`, the name screen (name typed) and level 50 are kept as pictures.
async function enterName(page, confirm, shots = false) {
  await ready(page);
  await waitForState(page, { scene: 'User_Info_Scene' });
  await typeName(page, nameKeys);
  if (shots) await screenshot(page, 'name-screen.png');
  if (confirm === 'Enter') await page.keyboard.press('Enter');
  else await tap(page, confirm);
  const shown = await waitForState(page, { scene: 'Game_Scene', level: 50, ready: true });
  if (shots) await screenshot(page, 'level-50.png');
  return shown;
}

for (const [screen, device] of [['a phone', phone], ['a desktop window', desktop]]) {
  test(`the game opens on the name screen on ${screen} with no error`, { timeout: 60_000 }, () =>
    withContext(device, async (context) => {
      const { page, errors } = await openGame(context, gameUrl());
      await ready(page);
      const shown = await state(page);
      assert.equal(shown.scene, 'User_Info_Scene');
      assert.equal(shown.level, 0);
      assert.equal(await page.locator('#message').innerText(), '');
      // A few more frames, for errors that come only once the game runs.
      await page.waitForTimeout(1000);
      assertNoErrors(errors);
    }));
}

for (const confirm of ['ConfirmButton', 'Enter']) {
  test(`on a phone, a name typed through the keyboard and ${confirm} open level 50`, { timeout: 60_000 }, () =>
    withContext(phone, async (context) => {
      const { page, errors } = await openGame(context, gameUrl());
      await enterName(page, confirm, confirm === 'ConfirmButton');
      assertNoErrors(errors);
    }));
}

// A still screen is not drawn again: over the two seconds after the first frame on the name
// screen only the caret's blinks are, where every browser frame (about 120) used to be, and
// then, for a while after the first, still about 60. A tap that changes the screen is drawn.
test('on a phone, a still screen is drawn only when something on it changes', { timeout: 60_000 }, () =>
  withContext(phone, async (context) => {
    const { page, errors } = await openGame(context, gameUrl());
    await ready(page);
    const before = (await state(page)).framesDrawn;
    await page.waitForTimeout(2000);
    const still = (await state(page)).framesDrawn - before;
    assert.ok(still <= 20, `${still} frames drawn in 2 s of a still name screen`);
    await tap(page, 'NameField');
    await page.keyboard.type('Z');
    await page.waitForTimeout(300);
    assert.ok((await state(page)).framesDrawn > before + still, 'typing a letter drew no frame');
    assertNoErrors(errors);
  }));

// A child who is stuck taps Hint, then the button it pulses, and so on: level 1 is won by
// hints alone, with real taps on a phone.
test('on a phone, level 1 is won by tapping Hint and then the button it shows', { timeout: 60_000 }, () =>
  withContext(phone, async (context) => {
    const { page, errors } = await openGame(context, gameUrl('level=1'));
    await ready(page);
    await waitForState(page, { scene: 'Game_Scene', level: 1, ready: true });
    for (let press = 0; press < 6 && (await state(page)).level === 1; ++press) {
      await waitForState(page, { ready: true });
      await tap(page, 'HintButton');
      const { hint } = await page.waitForFunction(() => window.xmarks.state().hint && window.xmarks.state(), null, { timeout: 5_000 }).then((h) => h.jsonValue());
      await tap(page, hint);
      await page.waitForFunction(() => window.xmarks.state().hint === '' || window.xmarks.state().level !== 1, null, { timeout: 5_000 });
    }
    await waitForState(page, { level: 2, ready: true });
    assertNoErrors(errors);
  }));

// Where zombies walk, the hint's search is made by the page's worker beside the frames, and the
// phone keeps the worker with the game: level 32's hint comes from it, and with the server gone.
test("on a phone, where zombies walk the hint comes from the page's worker, online and with the server gone", { timeout: 120_000 }, async () => {
  const own = await startWebServer();
  const hinted = async (page) => {
    await ready(page);
    await waitForState(page, { scene: 'Game_Scene', level: 32, ready: true });
    await tap(page, 'HintButton');
    await page.waitForFunction(() => window.xmarks.state().hint, null, { timeout: 30_000 });
    assert.ok((await page.evaluate(() => window.xmarks.workerAnswers())) > 0, 'the hint did not come from the worker');
  };
  try {
    await withContext(phone, async (context) => {
      const page = await context.newPage();
      const errors = watchErrors(page);
      const settings = new URLSearchParams({ level: '32', 'score-url': `${score.origin}/api/v2/` });
      await page.goto(`${own.url}?${settings}`);
      await hinted(page);
      assertNoErrors(errors);
      await page.waitForFunction(() => navigator.serviceWorker?.controller, null, { timeout: 30_000 });
      await own.stop();
      await page.reload();
      await hinted(page);
    });
  } finally {
    await own.stop();
  }
  // A worker that cannot start leaves the search to the game's frames: the hint comes all the same.
  await withContext(phone, async (context) => {
    await context.route(/hints-worker\./, (route) => route.abort());
    const { page, errors } = await openGame(context, gameUrl('level=32'));
    await ready(page);
    await waitForState(page, { scene: 'Game_Scene', level: 32, ready: true });
    await tap(page, 'HintButton');
    await page.waitForFunction(() => window.xmarks.state().hint, null, { timeout: 60_000 });
    assert.equal(await page.evaluate(() => window.xmarks.workerAnswers()), 0);
    assertNoErrors(errors.filter((line) => !/hints-worker/.test(line)));
  });
});

// The game's sound is opened at the page's first tap and runs from then (a phone's browser
// holds it until a gesture anyway; making the audio context is a long task the start is
// spared): none before it. With ?mute no sound is opened at all.
for (const { query, expected } of [{ query: '', expected: 'running' }, { query: 'mute', expected: 'none' }]) {
  test(`on a phone, after the first tap the sound is ${expected === 'none' ? 'not opened (?mute)' : expected}`, { timeout: 60_000 }, () =>
    withContext(phone, async (context) => {
      const { page, errors } = await openGame(context, gameUrl(query));
      await ready(page);
      const sound = () => page.evaluate(() => window.Module?.SDL2?.audioContext?.state ?? 'none');
      await page.waitForTimeout(500);
      assert.equal(await sound(), 'none', 'no sound before the first tap');
      await tap(page, 'NameField');
      await page.waitForFunction((want) => (window.Module?.SDL2?.audioContext?.state ?? 'none') === want, expected, { timeout: 5_000 }).catch(() => {});
      assert.equal(await sound(), expected);
      assertNoErrors(errors);
    }));
}

// Presses as the desktop's replay writes them, and B for Back.
const plays = [
  { name: "level 1's winning presses open level 2", query: 'level=1', presses: () => winningPresses(1), then: 2, wins: true },
  { name: 'Back from level 50 opens level 49', query: 'level=50', presses: () => 'B', then: 49 },
  { name: 'a level written with a leading zero opens that level', query: 'level=010', presses: () => '', then: 10 },
  { name: '?mute is taken, and the game plays', query: 'level=50&mute', presses: () => 'B', then: 49 },
];

for (const { name, query, presses, then, wins } of plays) {
  test(`on a phone, ${name}`, { timeout: 60_000 }, () =>
    withContext(phone, async (context) => {
      const { page, errors } = await openGame(context, gameUrl(query));
      await ready(page);
      const level = Number(new URLSearchParams(query).get('level'));
      await waitForState(page, { scene: 'Game_Scene', level, ready: true });
      await play(page, await presses());
      if (wins) {
        // The chest opens on x = a number, before the next level comes.
        await page.waitForFunction(() => /^x=-?\d+(\s|$)/.test(window.xmarks.state().equation), null, { polling: 'raf', timeout: 10_000 });
      }
      await waitForState(page, { scene: 'Game_Scene', level: then, ready: true });
      assertNoErrors(errors);
    }));
}

// The same play through the desktop program, whose score the web build's must match in all
// but the device and the time taken.
let desktopScore;
async function desktopScoreFor(presses) {
  desktopScore ??= (async () => {
    const index = score.posts.length;
    await desktopXmarks('replay', '--name', typedName, '--level', '50', '--presses', presses, '--seed', '1',
      '--score-url', `${score.origin}/api/v2/`);
    return new URLSearchParams((await score.post(index)).body);
  })();
  return desktopScore;
}

const fields = ['name', 'udid', 'steps', 'level', 'duration', 'redos', 'obstades'];

for (const [locale, separator, confirm] of [['en-US', '.', 'ConfirmButton'], ['de-DE', ',', 'Enter']]) {
  test(`a won level posts its score, with the decimal separator of ${locale}`, { timeout: 90_000 }, () =>
    withContext({ ...phone, locale }, async (context) => {
      const presses = await winningPresses(50);
      const expected = await desktopScoreFor(presses);
      const { page, errors } = await openGame(context, gameUrl());
      await enterName(page, confirm);
      const index = score.posts.length;
      await play(page, presses);
      const post = await score.post(index);
      await waitForState(page, { scene: 'Game_Scene', level: 51, ready: true });

      assert.equal(post.path, '/api/v2//kelvark/scores');
      assert.match(post.contentType, /^application\/x-www-form-urlencoded\b/);
      const form = new URLSearchParams(post.body);
      assert.deepEqual([...form.keys()], fields, `the form's fields, in order: ${post.body}`);
      for (const field of ['name', 'steps', 'level', 'redos', 'obstades']) {
        assert.equal(form.get(field), expected.get(field), `${field} in ${post.body}`);
      }
      assert.notEqual(form.get('udid'), '', `udid in ${post.body}`);
      const number = new RegExp(`^\\d+(\\${separator}\\d+)?$`);
      assert.match(form.get('duration'), number, `duration in ${locale}: ${post.body}`);
      assert.ok(Number(form.get('duration').replace(',', '.')) > 0, `duration: ${post.body}`);

      // One win, one score: a service that said 201 is not sent the same score again.
      await page.waitForTimeout(1500);
      assert.equal(score.posts.length, index + 1, `posts after the win: ${JSON.stringify(score.posts.slice(index))}`);
      assertNoErrors(errors);
    }));
}

// Every send of one kept score carries the same Idempotency-Key, so that a service which kept
// a send whose answer was lost stores the score once. The service here is on another origin:
// the header passes the browser's preflight.
test('a score the service did not take goes again on the next visit, with the same form and Idempotency-Key', { timeout: 90_000 }, () =>
  withContext(phone, async (context) => {
    const { page, errors } = await openGame(context, gameUrl('level=1'));
    await ready(page);
    await waitForState(page, { scene: 'Game_Scene', level: 1, ready: true });
    const index = score.posts.length;
    score.failures.push(503);
    await play(page, await winningPresses(1));
    const first = await score.post(index);
    await page.reload();
    await ready(page);
    const again = await score.post(index + 1);
    assert.match(first.idempotencyKey ?? '', /^[0-9a-f]{16}$/, `the first send: ${JSON.stringify(first)}`);
    assert.equal(again.idempotencyKey, first.idempotencyKey, 'the send again');
    assert.equal(again.body, first.body);
    assert.equal(again.path, first.path);
    // The browser tells of the 503 itself, as a console error.
    assertNoErrors(errors.filter((e) => !e.includes('503')));
  }));

// Beside each score the game tells the class service what happens on a level: batches of JSON
// to the score address's `events`, kept and sent as the scores are.
test('a level played tells its events to the service as JSON beside its score', { timeout: 90_000 }, () =>
  withContext(phone, async (context) => {
    const { page, errors } = await openGame(context, gameUrl('level=1'));
    await ready(page);
    await waitForState(page, { scene: 'Game_Scene', level: 1, ready: true });
    const index = score.events.length;
    await play(page, `T${await winningPresses(1)}`);
    const told = () => score.events.slice(index).flatMap((post) => JSON.parse(post.body).events);
    for (const deadline = Date.now() + 20_000; !told().some((e) => e.kind === 'won'); await page.waitForTimeout(100)) {
      assert.ok(Date.now() < deadline, `no win told in 20 s: ${JSON.stringify(score.events.slice(index))}`);
    }
    for (const post of score.events.slice(index)) {
      assert.equal(post.path, '/api/v2/events');
      assert.match(post.contentType, /^application\/json\b/);
      assert.match(post.idempotencyKey ?? '', /^[0-9a-f]{16}$/);
      const batch = JSON.parse(post.body);
      assert.equal(batch.version, 1);
      assert.notEqual(batch.udid, '', `udid in ${post.body}`);
    }
    const events = told();
    const won = events.findIndex((e) => e.kind === 'won');
    assert.deepEqual(events.slice(0, won + 1).map((e) => [e.number, e.kind, e.followed]),
      [[1, 'opened', undefined], [1, 'hint', true], [1, 'won', undefined]],
      `level 1 only, none of the levels stepped through to it: ${JSON.stringify(events)}`);
    assert.equal(events[won].presses, 3);
    assert.equal(events[won].fewest, 3);
    assert.ok(events.every((e) => e.level === events[0].level || e.number !== 1), 'one code for level 1');
    assertNoErrors(errors);
  }));

// Served by its own score service, the game posts to the page's own origin: the key goes as
// a header of a plain same-origin request, with no preflight for the service to answer.
test('at its own server, a won level is posted to the same origin, with its Idempotency-Key, and kept there', { timeout: 90_000 }, () =>
  withContext(phone, async (context) => {
    const { page, errors } = await openGame(context, `${web.url}?level=1`);
    await ready(page);
    await waitForState(page, { scene: 'Game_Scene', level: 1, ready: true });
    const isScore = (r) => r.method() === 'POST' && r.url().endsWith('/kelvark/scores');
    const sent = page.waitForRequest(isScore, { timeout: 30_000 });
    const answered = page.waitForResponse((r) => isScore(r.request()), { timeout: 30_000 });
    await play(page, await winningPresses(1));
    const request = await sent;
    assert.equal(request.url(), `${web.url}api/v2//kelvark/scores`);
    assert.match((await request.allHeaders())['idempotency-key'] ?? '', /^[0-9a-f]{16}$/);
    assert.equal((await answered).status(), 201);
    const udid = new URLSearchParams(request.postData()).get('udid');
    const rows = await (await fetch(`${web.url}api/v2/scores?level=1`)).json();
    assert.ok(rows.some((r) => r.udid === udid), `the server kept no score of this page's: ${JSON.stringify(rows)}`);
    assertNoErrors(errors);
  }));

test('the Facebook button opens the Facebook page in a new page', { timeout: 60_000 }, () =>
  withContext(phone, async (context) => {
    const { page, errors } = await openGame(context, gameUrl('level=1'));
    await ready(page);
    await waitForState(page, { scene: 'Game_Scene', ready: true });
    await tap(page, 'HomeButton');
    await waitForState(page, { scene: 'Home_Scene' });
    const [opened] = await Promise.all([context.waitForEvent('page', { timeout: 10_000 }), tap(page, 'FacebookButton')]);
    await opened.waitForLoadState();
    assert.equal(opened.url(), score.origin + facebookPath);
    assert.equal(await opened.evaluate(() => window.opener), null, 'the Facebook page can reach back into the game');
    assert.ok(score.visits.includes(facebookPath), `the Facebook page was asked for: ${JSON.stringify(score.visits)}`);
    assert.equal((await state(page)).scene, 'Home_Scene');
    assertNoErrors(errors);
  }));

test('once visited, the game opens again with its server gone', { timeout: 90_000 }, async () => {
  const own = await startWebServer();
  try {
    await withContext(phone, async (context) => {
      const page = await context.newPage();
      const errors = watchErrors(page);
      await page.goto(own.url);
      await ready(page);
      try {
        await page.waitForFunction(() => navigator.serviceWorker?.controller, null, { timeout: 30_000 });
      } catch {
        // Registering again says why the page's own registration did not take.
        const why = await page.evaluate(() =>
          navigator.serviceWorker.register('sw.js').then((r) => `registered, active: ${!!r.active}`, (e) => e.message));
        throw new Error(`no service worker controls the page after 30 s; registering sw.js: ${why}`);
      }
      await own.stop();
      await assert.rejects(fetch(own.url), 'the server is still answering');
      try {
        await page.reload();
      } catch (e) {
        throw new Error(`the reload without the server failed: ${e.message}`);
      }
      await ready(page);
      assert.equal((await state(page)).scene, 'User_Info_Scene', `errors on the page: ${errors.join('\n')}`);
    });
  } finally {
    await own.stop();
  }
});

// Each is one bad setting; the game says so in one line and does not start.
const badSettings = ['score-url=http://a:b@c/', 'facebook-url=ftp://127.0.0.1/', 'level=0x10', 'level=0', 'level=51'];

for (const setting of badSettings) {
  test(`?${setting} is one line of message and no game`, { timeout: 60_000 }, () =>
    withContext(phone, async (context) => {
      const page = await context.newPage();
      await page.goto(`${web.url}?${setting}`);
      const message = page.locator('#message');
      await page.waitForFunction(() => document.querySelector('#message')?.innerText.trim(), null, { timeout: 20_000 });
      const text = (await message.innerText()).trim();
      assert.doesNotMatch(text, /\n/, `more than one line: ${JSON.stringify(text)}`);
      assert.ok(await message.isVisible(), 'the message is not to be seen');
      const started = await page.evaluate(
        () =>
          new Promise((resolve) => {
            const shown = () => {
              try {
                return window.xmarks?.state?.().scene ?? null;
              } catch {
                return null;
              }
            };
            window.xmarks?.ready?.then(() => resolve(shown()), () => resolve(null));
            setTimeout(() => resolve(shown()), 1500);
          }),
      ).catch(() => null);
      assert.ok(!scenes.includes(started), `the game started anyway, on ${started}`);
    }));
}

test('without JavaScript the page says only that the game needs it, and zoom is not switched off', { timeout: 60_000 }, () =>
  withContext({ ...phone, javaScriptEnabled: false }, async (context) => {
    const page = await context.newPage();
    await page.goto(web.url);
    assert.equal((await page.evaluate(() => document.body.innerText)).trim(), 'X Marks needs JavaScript.');
    assert.equal(await page.isVisible('#loading'), false);
    const viewport = await page.getAttribute('meta[name=viewport]', 'content');
    assert.doesNotMatch(viewport, /user-scalable=no|maximum-scale/);
  }));

// A phone that has played keeps the game; a new build put on the server reaches it.
test('a new build deployed reaches a phone that has played: told on the home screen, run at a tap and offline', { timeout: 180_000 }, async () => {
  const folder = await mkdtemp(path.join(tmpdir(), 'xmarks-deploy-'));
  const site = path.join(folder, 'site');
  await cp(webBuild, site, { recursive: true });
  const own = await startWebServer({ folder: site });
  try {
    await withContext(phone, (context) => updateReachesPhone(context, own.url, site));
  } finally {
    await own.stop();
    await rm(folder, { recursive: true, force: true });
  }
});

test("the game's code and data reach a browser in the build's own Brotli form", { timeout: 60_000 }, () =>
  withContext(desktop, async (context) => {
    const page = await context.newPage();
    const encodings = new Map();
    page.on('response', async (response) => {
      const name = new URL(response.url()).pathname.slice(1);
      if (gameFile.test(name)) encodings.set(name.replace(/\.[0-9a-f]{16}/, ''), (await response.allHeaders())['content-encoding']);
    });
    await page.goto(web.url);
    await ready(page);
    assert.deepEqual(Object.fromEntries([...encodings].sort()),
      { 'page.js': 'br', 'xmarks.data': 'br', 'xmarks.js': 'br', 'xmarks.wasm': 'br' });
  }));
