// The web game as a screen reader and a keyboard take it: the words on the screen in the page's
// accessibility tree as they change, the urgent ones in a region said at once, the buttons real
// and named for what they do, reached by Tab and pressed by Enter, and nothing axe finds wrong
// on any screen.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
  assertNoErrors,
  axeViolations,
  desktop,
  inContext,
  desktopXmarks,
  openGame,
  phone,
  ready,
  screenshot,
  state,
  tap,
  useServers,
  waitForState,
  winningPresses,
} from './harness.mjs';

const lessonFile = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../levels/first-lesson.json');
const words = { U: 'Up', D: 'Down', L: 'Left', R: 'Right' };

const servers = useServers();
const gameUrl = (query) =>
  `${servers.web.url}?${query}&${new URLSearchParams({ 'score-url': `${servers.score.origin}/api/v2/` })}`;

// axe comes into the page as a script of the test's own.
const withContext = (options, body) => inContext(servers.browser, { bypassCSP: true, ...options }, body);

// The accessibility tree as chromium gives it to a screen reader: role and name of each node
// it does not leave out.
async function readerTree(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    return nodes.filter((n) => !n.ignored).map((n) => ({ role: n.role?.value ?? '', name: String(n.name?.value ?? '') }));
  } finally {
    await cdp.detach();
  }
}

const urgentWords = (page) => page.evaluate(() => document.querySelector('[aria-live="assertive"]').textContent);
const focusedName = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.tagName);

test('on a phone, a screen reader finds the equation after each press of level 1 and hears the win at once', { timeout: 90_000 }, () =>
  withContext(phone, async (context) => {
    const presses = await winningPresses(1);
    const { page, errors } = await openGame(context, gameUrl('level=1&mute'));
    await ready(page);
    let shown = await waitForState(page, { scene: 'Game_Scene', ready: true });
    for (const [i, letter] of [...presses].entries()) {
      // The browser builds its tree from the page a moment after the page changes: what a
      // screen reader has is asked again for up to 3 s.
      let tree = await readerTree(page);
      for (const until = Date.now() + 3000; Date.now() < until; tree = await readerTree(page)) {
        if (tree.some((n) => n.role === 'StaticText' && n.name === shown.equation)) break;
        await page.waitForTimeout(100);
      }
      assert.ok(tree.some((n) => n.role === 'StaticText' && n.name === shown.equation),
        `before press ${i + 1} the tree has no ${JSON.stringify(shown.equation)}`);
      assert.ok(tree.some((n) => n.role === 'StaticText' && n.name === 'Level 1'));
      const button = tree.find((n) => n.role === 'button' && n.name.startsWith(`${words[letter]}, `));
      assert.ok(button, `no button named for ${words[letter]}: ${tree.filter((n) => n.role === 'button').map((n) => n.name)}`);
      assert.match(button.name, /^(Up|Down), [+-]\d+x$|^(Left|Right), [+-]\d+$/);
      await tap(page, `${words[letter]}Button`);
      // Every press of the shortest way moves the piece, so the equation it is ready with next is
      // another one: waiting for that and not for readiness alone keeps the tap's own frame from
      // being read as the state after it.
      if (i + 1 < presses.length) {
        const before = shown.equation;
        await page.waitForFunction((before) => {
          const now = window.xmarks.state();
          return now.ready && now.equation !== before;
        }, before, { timeout: 20_000, polling: 50 });
        shown = await state(page);
      }
    }
    await page.waitForFunction(() => /^x is -?\d+!$/.test(document.querySelector('[aria-live="assertive"]').textContent), null,
      { timeout: 10_000 });
    // The canvas is a picture only the eye reads: what it says is all in text.
    assert.ok(!(await readerTree(page)).some((n) => n.role === 'Canvas'), 'the canvas is read out');
    assertNoErrors(errors);
  }));

test('on a desktop, level 1 is won with Tab and Enter alone, the focus ring seen around the button', { timeout: 90_000 }, () =>
  withContext(desktop, async (context) => {
    const presses = await winningPresses(1);
    const { page, errors } = await openGame(context, gameUrl('level=1&mute'));
    await ready(page);
    await waitForState(page, { scene: 'Game_Scene', ready: true });
    const postsBefore = servers.score.posts.length;
    for (const letter of presses) {
      await waitForState(page, { ready: true });
      for (let tabs = 0; !(await focusedName(page)).startsWith(`${words[letter]}, `); ++tabs) {
        assert.ok(tabs < 30, `Tab never reached ${words[letter]}; it is on ${await focusedName(page)}`);
        await page.keyboard.press('Tab');
      }
      await page.keyboard.press('Enter');
    }
    await servers.score.post(postsBefore);
    await waitForState(page, { scene: 'Game_Scene', level: 2, ready: true });
    // The focus stays with the keyboard's player on the next level: a ring the eye finds.
    const name = await focusedName(page);
    assert.match(name, /^(Up|Down|Left|Right), /);
    const ring = await page.evaluate(() => {
      const style = getComputedStyle(document.activeElement);
      return { outline: style.outlineStyle, width: parseFloat(style.outlineWidth), colour: style.outlineColor };
    });
    assert.deepEqual(ring, { outline: 'solid', width: 4, colour: 'rgb(255, 210, 63)' });
    await screenshot(page, 'desktop-focus-ring.png');
    assertNoErrors(errors);
  }));

// Every screen: the name screen (the only one with the name box), home and its help, a level
// and its help, and the finish of a teacher's one-level link.
test('axe finds nothing wrong on any screen, and the name box is there only on the name screen', { timeout: 120_000 }, () =>
  withContext(phone, async (context) => {
    const code = (await desktopXmarks('level', 'code', lessonFile)).trim().split('\n')[0];
    const presses = (await desktopXmarks('level', 'check', lessonFile)).trim().split('\n')[0].split(' ')[2];
    const { page, errors } = await openGame(context, gameUrl(`levels=${code}&mute`));
    await ready(page);
    const check = async (what) => {
      assert.deepEqual(await axeViolations(page), [], `on ${what}`);
      const boxes = (await readerTree(page)).filter((n) => n.role === 'textbox');
      assert.deepEqual(boxes.map((n) => n.name), what === 'the name screen' ? ['Your name'] : [], `text boxes on ${what}`);
    };
    await waitForState(page, { scene: 'User_Info_Scene' });
    await check('the name screen');
    await page.locator('#keyboard').focus();
    await page.keyboard.type('Ada');
    await page.keyboard.press('Enter');
    await waitForState(page, { scene: 'Game_Scene', ready: true });
    await check('the level');
    await tap(page, 'HelpButton');
    await check("the level's help");
    await tap(page, 'HelpCloseButton');
    await tap(page, 'HomeButton');
    await waitForState(page, { scene: 'Home_Scene' });
    await check('home');
    await tap(page, 'HelpButton');
    await check("home's help");
    await tap(page, 'HelpCloseButton');
    await tap(page, 'PlayButton');
    await waitForState(page, { scene: 'Game_Scene', ready: true });
    for (const letter of presses) {
      await waitForState(page, { ready: true });
      await tap(page, `${words[letter]}Button`);
    }
    await waitForState(page, { scene: 'Finish_Scene' }, 30_000);
    await check('the finish');
    assertNoErrors(errors);
  }));

// The finish screen's stars twinkle, so the screen is drawn again and again; asked for less
// motion, it comes to rest and is not drawn again.
test('prefers-reduced-motion keeps the stars still', { timeout: 120_000 }, async () => {
  const code = (await desktopXmarks('level', 'code', lessonFile)).trim().split('\n')[0];
  const presses = (await desktopXmarks('level', 'check', lessonFile)).trim().split('\n')[0].split(' ')[2];
  // Whether, within ten seconds on the finish screen, a whole second passes with no frame drawn.
  const comesToRest = (options) => withContext({ ...phone, ...options }, async (context) => {
    const { page } = await openGame(context, gameUrl(`levels=${code}&level=1&mute`));
    await ready(page);
    for (const letter of presses) {
      await waitForState(page, { ready: true });
      await tap(page, `${words[letter]}Button`);
    }
    await waitForState(page, { scene: 'Finish_Scene' }, 30_000);
    for (let second = 0; second < 10; ++second) {
      const before = (await state(page)).framesDrawn;
      await page.waitForTimeout(1000);
      if ((await state(page)).framesDrawn === before) return true;
    }
    return false;
  });
  assert.equal(await comesToRest({ reducedMotion: 'no-preference' }), false, 'the stars did not twinkle');
  assert.equal(await comesToRest({ reducedMotion: 'reduce' }), true, 'with less motion asked for, the stars went on moving');
});
