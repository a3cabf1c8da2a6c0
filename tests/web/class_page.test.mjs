// The class page in Debian's chromium, after real plays of the desktop game posted their
// scores to xmarks-server under hostile names: every name is stored and shown exactly as the
// game sent it, and nothing in a name runs as script.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { assertNoErrors, desktopXmarks, launchBrowser, openGame, phone, startWebServer } from './harness.mjs';

// Names a child, a sibling or a prankster might type; each within the name field's 32
// characters and free of control and direction characters, which the field itself refuses.
const names = [
  '<script>window.pwned=1</script>', '<img src=x onerror=pwned=1>', '"><b>bold</b>', "O'Brien",
  'Tom & Jerry', '100% sure', 'a+b=c', 'Zoë', '名前', '😀 smile', 'x < y > z', '&amp; &lt;', '`backtick`',
  'back\\slash', '{"json":1}', '=1+1', '+SUM(A1)', '-2', '@home', 'semi;colon', 'comma, name',
  'ˈfənɛtɪk', 'Åsa Øberg', 'Ελένη', 'Иван', 'مريم', 'שרה', '   spaces   ', 'javascript:alert(1)',
  'A'.repeat(32),
];

let folder;
let web;
let browser;

before(async () => {
  folder = await mkdtemp(path.join(tmpdir(), 'xmarks-class-'));
  [web, browser] = await Promise.all([startWebServer({ db: path.join(folder, 'scores.sqlite') }), launchBrowser()]);
});

after(async () => {
  await browser?.close();
  await web?.stop();
  if (folder) await rm(folder, { recursive: true, force: true });
});

test('30 hostile names posted by the real game are kept and shown exactly, and none runs', { timeout: 240_000 }, async () => {
  for (const name of names)
    await desktopXmarks('replay', '--level', '1', '--presses', 'RLR', '--seed', '1', '--name', name, '--score-url', `${web.url}api/v2/`);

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
    assert.equal(await page.locator('script').count(), 0, 'the class page holds a script');
    assertNoErrors(errors.filter((e) => !e.includes('favicon')));
  } finally {
    await context.close();
  }
});
