// A class's link as the children get it on the school's network: xmarks-server over HTTPS (a
// certificate made here, for 127.0.0.1), a class made with `xmarks-server class add`, and a
// phone that opens <origin>/c/CODE/, plays, posts into the class, keeps the game for offline
// play, and is refused by the service when a page of another origin tries to post for it.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';

import { assertNoErrors, launchBrowser, phone, play, ready, waitForState, winningPresses } from './harness.mjs';

const run = promisify(execFile);
const repo = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const build = path.resolve(repo, process.env.XMARKS_BUILD ?? 'build');
const server = path.join(build, process.env.XMARKS_PRESET ?? 'release', 'src', 'xmarks-server');
const webDir = path.resolve(repo, process.env.XMARKS_WEB_DIR ?? path.join(build, 'web'));

let work;
let child;
let origin;
let code;
let browser;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

before(async () => {
  work = await mkdtemp(path.join(tmpdir(), 'xmarks-class-link-'));
  const cert = path.join(work, 'cert.pem');
  const key = path.join(work, 'key.pem');
  await run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert]);
  const db = path.join(work, 'scores.sqlite');
  const port = 20000 + Math.floor(Math.random() * 30000);
  origin = `https://127.0.0.1:${port}`;
  const { stdout } = await run(server, ['class', 'add', '5B', '--origin', origin, '--db', db]);
  code = /\/c\/([0-9A-Z]+)\//.exec(stdout)?.[1];
  assert.ok(code, `class add printed no children's link: ${stdout}`);
  child = spawn(server, ['--bind', '127.0.0.1', '--port', String(port), '--db', db, '--web', webDir,
    '--tls-cert', cert, '--tls-key', key], { stdio: ['ignore', 'pipe', 'pipe'] });
  process.once('exit', () => child.kill('SIGKILL'));
  let output = '';
  child.stdout.on('data', (c) => (output += c));
  for (let i = 0; i < 200 && !output.includes(' at https://'); i++) await sleep(50);
  assert.ok(output.includes(' at https://'), `xmarks-server did not start on HTTPS: ${output}`);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  child?.kill('SIGTERM');
  if (work) await rm(work, { recursive: true, force: true });
});

test("the children's link plays over HTTPS, posts into its class, and opens again offline", { timeout: 120_000 }, async () => {
  const context = await browser.newContext({ ...phone, ignoreHTTPSErrors: true });
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
    await page.goto(`${origin}/c/${code}/?level=1`);
    await ready(page);
    assert.equal(await page.evaluate(() => window.isSecureContext), true, 'not a secure context');
    await waitForState(page, { scene: 'Game_Scene', level: 1, ready: true });
    const answered = page.waitForResponse((r) => r.request().method() === 'POST', { timeout: 30_000 });
    await play(page, await winningPresses(1));
    const response = await answered;
    assert.equal(response.url(), `${origin}/c/${code}/api/v2//kelvark/scores`);
    assert.equal(response.status(), 201);
    const udid = new URLSearchParams(response.request().postData()).get('udid');
    // Read as the teacher's machine does: from this machine, before any teacher is made.
    const rows = await page.evaluate(async (url) => (await fetch(url)).json(), `${origin}/c/${code}/api/v2/scores`);
    assert.ok(rows.some((r) => r.udid === udid), `the class kept no score of this phone's: ${JSON.stringify(rows)}`);

    // Installed and opened later without the network: the worker has the game.
    await page.waitForFunction(() => navigator.serviceWorker?.controller, null, { timeout: 30_000 });
    await context.setOffline(true);
    await page.reload();
    await ready(page);
    assertNoErrors(errors);
  } finally {
    await context.close();
  }
});

test('a page of another origin cannot post a score into the class', { timeout: 60_000 }, async () => {
  const context = await browser.newContext({ ...phone, ignoreHTTPSErrors: true });
  try {
    const page = await context.newPage();
    // A page the service did not serve (a data: page has the opaque origin "null").
    await page.goto('data:text/html,<title>elsewhere</title>');
    const status = await page.evaluate(async (url) => {
      const form = new URLSearchParams({ name: 'Planted', udid: 'planted-device-1', steps: '1', level: '1',
        duration: '1', redos: '0', obstades: '0' });
      await fetch(url, { method: 'POST', mode: 'no-cors', body: form });
      return 'sent';
    }, `${origin}/c/${code}/api/v2//kelvark/scores`);
    assert.equal(status, 'sent');
    const check = await browser.newContext({ ignoreHTTPSErrors: true });
    const reader = await check.newPage();
    const rows = await (await reader.request.get(`${origin}/c/${code}/api/v2/scores`)).json();
    await check.close();
    assert.ok(!rows.some((r) => r.udid === 'planted-device-1'), 'a page elsewhere planted a score');
  } finally {
    await context.close();
  }
});
