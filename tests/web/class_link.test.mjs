// A class's link as the children get it on the school's network: xmarks-server over HTTPS (a
// certificate made here, for 127.0.0.1), a class made with `xmarks-server class add`, and a
// phone that opens <origin>/c/CODE/, plays, posts into the class, keeps the game for offline
// play and, installed, stays in the class; a page of another origin may post into it only
// when the service was told to let that origin.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';

import {
  assertNoErrors,
  desktopXmarks,
  freePort,
  launchBrowser,
  openGame,
  phone,
  play,
  ready,
  runWithInput,
  screenshot,
  serverProgram,
  startScoreServer,
  startWebServer,
  updateReachesPhone,
  waitForState,
  webBuild,
  winningPresses,
} from './harness.mjs';

const run = promisify(execFile);

let work;
let site;  // the build the service sends: a copy, which a test puts a new build in
let web;
let link;
let scoresUrl;
let browser;
// Pages of two other origins, one on the service's --allow-origin list and one not. The
// harness's score server answers any GET with a page, which is all a page elsewhere needs.
let allowed;
let stranger;

// The base64 SHA-256 of a certificate's public key, as chromium's SPKI list takes it.
async function spkiHash(cert) {
  const key = new X509Certificate(await readFile(cert)).publicKey.export({ type: 'spki', format: 'der' });
  return createHash('sha256').update(key).digest('base64');
}

before(async () => {
  work = await mkdtemp(path.join(tmpdir(), 'xmarks-class-link-'));
  const cert = path.join(work, 'cert.pem');
  const key = path.join(work, 'key.pem');
  await run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert]);
  const db = path.join(work, 'scores.sqlite');
  site = path.join(work, 'site');
  await cp(webBuild, site, { recursive: true });
  // The link the teacher hands out names the service's port, so the port comes first.
  const port = await freePort();
  const { stdout } = await run(serverProgram, ['class', 'add', '5B', '--origin', `https://127.0.0.1:${port}`, '--db', db]);
  link = /children's link: (https:\/\/\S+\/c\/[0-9A-Z]+\/)$/m.exec(stdout)?.[1];
  assert.ok(link, `class add printed no children's link: ${stdout}`);
  scoresUrl = `${link}api/v2/scores`;
  [allowed, stranger] = await Promise.all([startScoreServer(), startScoreServer()]);
  // The certificate is trusted by its key, as a school's own certificate is by the phones
  // it was installed on; no page here skips chromium's checks of it.
  [web, browser] = await Promise.all([
    startWebServer({ db, port, tls: { cert, key }, allowOrigins: [allowed.origin], folder: site }),
    spkiHash(cert).then((hash) => launchBrowser({ trustSpki: [hash] })),
  ]);
});

after(async () => {
  await browser?.close();
  await web?.stop();
  await allowed?.stop();
  await stranger?.stop();
  if (work) await rm(work, { recursive: true, force: true });
});

// The class's scores as the teacher's machine reads them: from this machine, before any
// teacher is made, and through the browser, which is the one that trusts the certificate.
async function classRows(context) {
  const page = await context.newPage();
  try {
    const response = await page.goto(scoresUrl);
    assert.equal(response.status(), 200, `${scoresUrl}: ${await response.text()}`);
    return await response.json();
  } finally {
    await page.close();
  }
}

test("the children's link plays over HTTPS, posts into its class, and opens again offline", { timeout: 120_000 }, async () => {
  const context = await browser.newContext(phone);
  try {
    const { page, errors } = await openGame(context, `${link}?level=1`);
    await ready(page);
    assert.deepEqual(
      await page.evaluate(() => [location.protocol, window.isSecureContext]),
      ['https:', true],
      'not a secure context over HTTPS',
    );

    // Installed to the home screen, the game opens where its manifest says, and must stay in
    // the class: its start and scope are under the class's link.
    const manifest = await page.evaluate(async () => {
      const href = document.querySelector('link[rel=manifest]').href;
      const { start_url: start, scope } = await (await fetch(href)).json();
      return { start: new URL(start, href).href, scope: new URL(scope, href).href };
    });
    assert.ok(manifest.start.startsWith(link) && manifest.scope.startsWith(link),
      `the manifest leaves the class ${link}: ${JSON.stringify(manifest)}`);

    await waitForState(page, { scene: 'Game_Scene', level: 1, ready: true });
    const answered = page.waitForResponse((r) => r.request().method() === 'POST' && r.url().endsWith('/kelvark/scores'),
      { timeout: 30_000 });
    await play(page, await winningPresses(1));
    const response = await answered;
    assert.equal(response.url(), `${link}api/v2//kelvark/scores`);
    assert.equal(response.status(), 201, await response.text());
    const udid = new URLSearchParams(response.request().postData()).get('udid');
    const rows = await classRows(context);
    assert.ok(rows.some((r) => r.udid === udid), `the class kept no score of this phone's: ${JSON.stringify(rows)}`);
    await screenshot(page, 'class-link-phone-won.png');

    // Installed and opened later without the network: the worker has the game.
    await page.waitForFunction(() => navigator.serviceWorker?.controller, null, { timeout: 30_000 });
    await context.setOffline(true);
    const reopened = await page.reload();
    assert.ok(reopened.fromServiceWorker(), 'the page came from the network, not from the worker');
    await ready(page);
    await screenshot(page, 'class-link-phone-offline.png');
    assertNoErrors(errors);
  } finally {
    await context.close();
  }
});

// A new build put on the class's service reaches a phone that has played from the link.
test("the children's link takes a new build: told on the home screen, run at a tap, and offline after", { timeout: 180_000 }, async () => {
  const context = await browser.newContext(phone);
  try {
    await updateReachesPhone(context, link, site, 'class-link-update-ready.png');
  } finally {
    await context.close();
  }
});

// A form posted from a page elsewhere is a "simple" request, which the browser sends without
// asking first: only the service's check of its Origin keeps it out of the class.
test('a page of another origin posts into the class only when the service allows that origin', { timeout: 60_000 }, async (t) => {
  const context = await browser.newContext(phone);
  try {
    for (const [which, elsewhere, status] of [['allowed', allowed, 201], ['another', stranger, 403]]) {
      await t.test(`a page of ${which} origin is answered ${status}`, async () => {
        const page = await context.newPage();
        await page.goto(`${elsewhere.origin}/elsewhere`);
        const udid = `planted-from-${which}-origin`;
        const answered = page.waitForResponse((r) => r.request().method() === 'POST', { timeout: 20_000 });
        await page.evaluate(async ({ url, udid }) => {
          const form = new URLSearchParams({ name: 'Planted', udid, steps: '1', level: '1', duration: '1', redos: '0',
            obstades: '0' });
          await fetch(url, { method: 'POST', mode: 'no-cors', body: form });
        }, { url: `${link}api/v2//kelvark/scores`, udid });
        const response = await answered;
        assert.equal(response.status(), status, await response.text());
        const kept = (await classRows(context)).some((r) => r.udid === udid);
        assert.equal(kept, status === 201, `${elsewhere.origin}: kept ${kept}`);
        await page.close();
      });
    }
  } finally {
    await context.close();
  }
});

// A teacher gives a class two of the game's levels, its third first, through the service's
// API from their signed-in page; a phone at the class's link plays the pack's level 1 (the
// game's third: its winning presses win it), posts the win into the class as level 1 of the
// pack, plays the same pack offline, and once the pack is taken back plays the game's own.
// A service of its own: a teacher made there ends the open pages the tests above read.
test("a teacher's pack given to the class is what the children's link plays, online and off", { timeout: 180_000 }, async () => {
  const folder = await mkdtemp(path.join(tmpdir(), 'xmarks-class-pack-'));
  const db = path.join(folder, 'scores.sqlite');
  let service;
  const contexts = [];
  try {
    const all = path.join(folder, 'levels.json');
    await writeFile(all, await desktopXmarks('level', 'export'));
    const codes = (await desktopXmarks('level', 'code', all)).trim().split('\n');
    const pack = { title: 'Week 3', levels: [codes[2], codes[0]] };

    const port = await freePort();
    const origin = `http://127.0.0.1:${port}`;
    const { stdout } = await run(serverProgram, ['class', 'add', '4A', '--origin', origin, '--db', db]);
    const classLink = /children's link: (http:\/\/\S+\/c\/([0-9A-Z]+)\/)$/m.exec(stdout);
    assert.ok(classLink, `class add printed no children's link: ${stdout}`);
    const [, children, code] = classLink;
    await runWithInput(serverProgram, ['teacher', 'add', 'Ms Lee', '--db', db], 'chalk and cheese\n');
    await run(serverProgram, ['teacher', 'grant', 'Ms Lee', code, '--db', db]);
    service = await startWebServer({ db, port });

    // The teacher signs in on the service's own page and gives the class the pack from there.
    const teacher = await browser.newContext();
    contexts.push(teacher);
    const desk = await teacher.newPage();
    await desk.goto(`${origin}/sign-in?next=/c/${code}/class`);
    await desk.fill('input[name=name]', 'Ms Lee');
    await desk.fill('input[name=password]', 'chalk and cheese');
    await Promise.all([desk.waitForURL(`${origin}/c/${code}/class`), desk.click('button[type=submit]')]);
    const given = await desk.evaluate(async ({ url, pack }) => {
      const answer = await fetch(url, { method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(pack) });
      return { status: answer.status, body: await answer.json() };
    }, { url: `${origin}/c/${code}/pack`, pack });
    assert.deepEqual(given, { status: 200, body: { ...pack, leftOut: [] } });

    // A phone opens the children's link on the pack's level 1.
    const phoneContext = await browser.newContext(phone);
    contexts.push(phoneContext);
    const { page, errors } = await openGame(phoneContext, `${children}?level=1`);
    await ready(page);
    const first = await waitForState(page, { scene: 'Game_Scene', level: 1, ready: true });
    const events = [];
    page.on('request', (r) => {
      if (r.method() === 'POST' && r.url().endsWith('/api/v2/events')) events.push(...JSON.parse(r.postData()).events);
    });
    const won = page.waitForResponse((r) => r.request().method() === 'POST' && r.url().endsWith('/kelvark/scores'),
      { timeout: 30_000 });
    await play(page, await winningPresses(3));
    const score = await won;
    assert.equal(score.status(), 201, await score.text());
    assert.equal(score.url(), `${children}api/v2//kelvark/scores`);
    assert.equal(new URLSearchParams(score.request().postData()).get('level'), '1', 'the win is level 1 of the pack');
    await waitForEvent(events, (e) => e.kind === 'won');
    const win = events.find((e) => e.kind === 'won');
    assert.deepEqual([win.level, win.number, win.pack], [codes[2], 1, 'Week 3'], JSON.stringify(win));
    assert.equal(await page.evaluate(() => location.search), '?level=1', 'the address is the class\'s again');

    // Offline, the phone plays the pack it last saw.
    await page.waitForFunction(() => navigator.serviceWorker?.controller, null, { timeout: 30_000 });
    await phoneContext.setOffline(true);
    const offline = await page.reload();
    assert.ok(offline.fromServiceWorker(), 'the page came from the network, not from the worker');
    await ready(page);
    assert.equal(shape((await waitForState(page, { scene: 'Game_Scene', level: 1, ready: true })).equation),
      shape(first.equation), 'offline, the pack kept is played');
    await phoneContext.setOffline(false);

    // Taken back, the class plays the game's own level 1 at the next start, and the phone keeps
    // no pack of it.
    assert.equal(await desk.evaluate(async (url) => (await fetch(url, { method: 'DELETE' })).status, `${origin}/c/${code}/pack`), 204);
    await page.reload();
    await ready(page);
    const own = await waitForState(page, { scene: 'Game_Scene', level: 1, ready: true });
    assert.notEqual(shape(own.equation), shape(first.equation), "the game's own level 1 is not the pack's");
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), `xmarks pack /c/${code}`), null);
    await screenshot(page, 'class-link-pack-taken-back.png');
    assertNoErrors(errors);
  } finally {
    for (const context of contexts) await context.close();
    await service?.stop();
    await rm(folder, { recursive: true, force: true });
  }
});

// A level's equation without the number x gives its right side: x is drawn afresh at each
// start, the rest is the level's ("3x-2=2x+9" is "3x-2=2x").
const shape = (equation) => equation.replace(/[+-]?\d+$/, '');

// Waits for the game to have sent an event `which` picks (it sends a batch at once on a win).
async function waitForEvent(events, which, timeoutMs = 20_000) {
  for (const start = Date.now(); !events.some(which); ) {
    assert.ok(Date.now() - start < timeoutMs, `no such event in ${timeoutMs / 1000} s: ${JSON.stringify(events)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
