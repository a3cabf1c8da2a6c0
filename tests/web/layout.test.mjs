// The web build on the screens a child holds: a phone upright and sideways, a tablet both
// ways, a desktop window. On each, every button of every screen is a finger's size, and held
// sideways the board takes most of the height; a phone turned in the middle of a level lays
// the screen out again, and the level goes on to its win.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
  assertNoErrors,
  desktop,
  desktopXmarks,
  inContext,
  openGame,
  phone,
  play,
  ready,
  screenshot,
  state,
  tap,
  typeName,
  useServers,
  waitForState,
  winningPresses,
} from './harness.mjs';

const lessonFile = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../levels/first-lesson.json');

const sideways = (device) => ({ ...device, viewport: { width: device.viewport.height, height: device.viewport.width } });
const tablet = { viewport: { width: 820, height: 1180 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
// Each with the least share of the window's height the board takes on it.
const layouts = [
  { name: 'a phone held upright', file: 'phone-upright', device: phone, board: 0.4 },
  { name: 'a phone held sideways', file: 'phone-sideways', device: sideways(phone), board: 0.8 },
  { name: 'a tablet held upright', file: 'tablet-upright', device: tablet, board: 0.5 },
  { name: 'a tablet held sideways', file: 'tablet-sideways', device: sideways(tablet), board: 0.7 },
  { name: 'a desktop window', file: 'desktop', device: { ...desktop, hasTouch: true }, board: 0.8 },
];
const [phoneUpright, phoneSideways] = layouts;

// A finger needs 44 × 44 CSS pixels.
const finger = 44;

const served = useServers();

function gameUrl(query) {
  return `${served.web.url}?${query}&${new URLSearchParams({ 'score-url': `${served.score.origin}/api/v2/` })}`;
}

const withContext = (device, body) => inContext(served.browser, device, body);

const shownButtons = async (page) => (await page.evaluate(() => window.xmarks.buttons())).filter((b) => b.shown);
const edges = (b) => ({ left: b.x - b.width / 2, right: b.x + b.width / 2, top: b.y - b.height / 2, bottom: b.y + b.height / 2 });
const overlap = (a, b) => {
  const [p, q] = [edges(a), edges(b)];
  return p.left < q.right && q.left < p.right && p.top < q.bottom && q.top < p.bottom;
};

// Every shown button is a finger's size and within the window; over a screen of its own
// (`covered` false: no help over it) none overlaps another or the board. Keeps a picture.
async function checkScreen(page, layout, screen, { covered = false } = {}) {
  await screenshot(page, `layout-${layout.file}-${screen}.png`);
  const { width, height } = page.viewportSize();
  const buttons = await shownButtons(page);
  assert.ok(buttons.length > 0, `${screen} on ${layout.name}: no button shown`);
  const { board } = await state(page);
  for (const b of buttons) {
    const where = `${b.name} on ${screen} on ${layout.name}`;
    assert.ok(b.width >= finger && b.height >= finger, `${where} is ${b.width.toFixed(1)} × ${b.height.toFixed(1)} CSS px`);
    const e = edges(b);
    assert.ok(e.left >= 0 && e.top >= 0 && e.right <= width && e.bottom <= height, `${where} is off the window: ${JSON.stringify(b)}`);
    if (covered) continue;
    for (const other of buttons) if (other !== b) assert.ok(!overlap(b, other), `${where} overlaps ${other.name}`);
    if (board) assert.ok(!overlap(b, board), `${where} covers the board`);
  }
  return Math.min(...buttons.flatMap((b) => [b.width, b.height]));
}

async function checkBoard(page, layout) {
  const { board } = await state(page);
  assert.ok(board, `no board on ${layout.name}`);
  const share = board.height / page.viewportSize().height;
  assert.ok(share >= layout.board, `on ${layout.name} the board is ${(100 * share).toFixed(1)} % of the window's height`);
  return share;
}

let lesson;
async function firstLessonLevel() {
  lesson ??= (async () => {
    const [code] = (await desktopXmarks('level', 'code', lessonFile)).trim().split('\n');
    // As `xmarks level check` prints them: "1 10 UUUUURRRRR won".
    const [row] = (await desktopXmarks('level', 'check', lessonFile)).trim().split('\n');
    return { code, presses: row.split(' ')[2] };
  })();
  return lesson;
}

for (const layout of layouts) {
  test(`on ${layout.name}, every button of every screen is a finger's size and the board is big`, { timeout: 120_000 }, () =>
    withContext(layout.device, async (context) => {
      // One level of a teacher's, so that its win leads to the finish screen.
      const { code, presses } = await firstLessonLevel();
      const { page, errors } = await openGame(context, gameUrl(`levels=${code}`));
      await ready(page);
      await waitForState(page, { scene: 'User_Info_Scene' });
      const smallest = [await checkScreen(page, layout, 'name')];
      await typeName(page, ['A', 'd', 'a']);
      await tap(page, 'ConfirmButton');
      await waitForState(page, { scene: 'Game_Scene', level: 1, ready: true });
      smallest.push(await checkScreen(page, layout, 'game'));
      const share = await checkBoard(page, layout);
      await tap(page, 'HelpButton');
      smallest.push(await checkScreen(page, layout, 'game-help', { covered: true }));
      await tap(page, 'HelpCloseButton');
      await play(page, presses);
      await waitForState(page, { scene: 'Finish_Scene' });
      smallest.push(await checkScreen(page, layout, 'finish'));
      await tap(page, 'HomeButton');
      await waitForState(page, { scene: 'Home_Scene' });
      smallest.push(await checkScreen(page, layout, 'home'));
      await tap(page, 'HelpButton');
      smallest.push(await checkScreen(page, layout, 'home-help', { covered: true }));
      console.log(`${layout.name}: board ${(100 * share).toFixed(1)} % of the window, smallest button side ${Math.min(...smallest).toFixed(1)} CSS px`);
      assertNoErrors(errors);
    }));
}

test('a phone turned sideways in the middle of a level, and back, lays the screen out again and the level goes on to its win', { timeout: 120_000 }, () =>
  withContext(phone, async (context) => {
    const { page, errors } = await openGame(context, gameUrl('level=1'));
    await ready(page);
    await waitForState(page, { scene: 'Game_Scene', level: 1, ready: true });
    const presses = await winningPresses(1);
    assert.ok(presses.length >= 2, `level 1 is won in ${presses}`);
    // Where the buttons stand: all under the board on a phone held upright, all beside it
    // held sideways.
    const buttonsStand = (where) => page.waitForFunction((where) => {
      const { board } = window.xmarks.state();
      const shown = window.xmarks.buttons().filter((b) => b.shown);
      return board && shown.length > 0 && shown.every((b) => where === 'under'
        ? b.y - b.height / 2 >= board.y + board.height / 2
        : b.x - b.width / 2 >= board.x + board.width / 2);
    }, where, { timeout: 5_000 });
    await buttonsStand('under');

    // Turned while the piece is on its way.
    await play(page, presses[0]);
    await page.setViewportSize(phoneSideways.device.viewport);
    await buttonsStand('beside');
    const turned = await waitForState(page, { scene: 'Game_Scene', level: 1, ready: true });
    await checkScreen(page, phoneSideways, 'turned');
    await checkBoard(page, phoneSideways);

    // Turned back at rest: the same attempt, the same equation.
    await page.setViewportSize(phone.viewport);
    await buttonsStand('under');
    assert.equal((await state(page)).equation, turned.equation);
    await checkScreen(page, phoneUpright, 'turned-back');

    await play(page, presses.slice(1));
    await waitForState(page, { scene: 'Game_Scene', level: 2, ready: true });
    assertNoErrors(errors);
  }));
