// What the browser tests stand on: the real xmarks-server serving the web build, a score
// service that records what it is sent, Debian's chromium driven by playwright-core, and
// the game's own window.xmarks hooks to see what it shows and where its buttons are.
//
// Settings (the Makefile's test-web sets the first):
//   XMARKS_PRESET   the desktop build that has xmarks and xmarks-server (default release)
//   XMARKS_BUILD    the build tree (default build), where playwright-core was installed
//   XMARKS_WEB_DIR  the web build to serve (default build/web)
//   CHROMIUM        the browser to run (default: chromium on PATH)
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { accessSync, constants, mkdirSync } from 'node:fs';
import { cp, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { createServer as createTcpServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const build = path.resolve(repo, process.env.XMARKS_BUILD ?? 'build');
const programs = path.join(build, process.env.XMARKS_PRESET ?? 'release', 'src');
const webDir = path.resolve(repo, process.env.XMARKS_WEB_DIR ?? path.join(build, 'web'));
export const shotsDir = path.join(build, 'web-tests', 'screenshots');
export const serverProgram = path.join(programs, 'xmarks-server');
export const webBuild = webDir;

const testModules = createRequire(path.join(build, 'web-tests', 'package.json'));
const { chromium } = testModules('playwright-core');
const axeSource = testModules('axe-core').source;

export const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
export const desktop = { viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1, isMobile: false, hasTouch: false };

export const scenes = ['User_Info_Scene', 'Home_Scene', 'Game_Scene', 'Finish_Scene'];
const pressButtons = {
  U: 'UpButton', D: 'DownButton', L: 'LeftButton', R: 'RightButton', B: 'PreviousLevelButton', T: 'HintButton', A: 'RetryButton',
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function onPath(name) {
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    const file = path.join(dir || '.', name);
    try {
      accessSync(file, constants.X_OK);
      return file;
    } catch {}
  }
  return null;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createTcpServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// The desktop program, for what the web build must agree with: a level's winning presses,
// and the score the same play posts.
export async function desktopXmarks(...args) {
  // Its own state folder, so that no score kept from another run is sent along, and only
  // the settings given here.
  const stateHome = await mkdtemp(path.join(tmpdir(), 'xmarks-state-'));
  const env = { ...process.env, XDG_STATE_HOME: stateHome };
  delete env.XMARKS_SCORE_URL;
  delete env.XMARKS_FACEBOOK_URL;
  try {
    const { stdout } = await promisify(execFile)(path.join(programs, 'xmarks'), args, { env, timeout: 60_000 });
    return stdout;
  } finally {
    await rm(stateHome, { recursive: true, force: true });
  }
}

// A command (the service's, for a teacher's password) that reads one line on its standard
// input; its output, or why it failed.
export function runWithInput(program, args, input) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (chunk) => (output += chunk));
    child.stderr.on('data', (chunk) => (output += chunk));
    child.once('error', reject);
    child.once('exit', (code) => (code === 0 ? resolve(output) : reject(new Error(`${args.join(' ')}: ${output}`))));
    child.stdin.end(input);
  });
}

export async function winningPresses(level) {
  return (await desktopXmarks('solve', String(level))).split('\n')[0].trim();
}

// The project's own web server on a free port of 127.0.0.1, keeping its scores in `db` (in
// memory unless given, so that no test writes into the user's own scores). Another program
// may take the port between our look and the server's bind, so a refused bind is tried again
// on another one; a test that gave the port (a class's link names it before the server
// starts) takes that risk itself. `tls` ({ cert, key }, PEM files) serves HTTPS, and each of
// `allowOrigins` may post from its pages.
export async function startWebServer({ db = ':memory:', port: chosenPort, tls, allowOrigins = [], folder = webDir } = {}) {
  const scheme = tls ? 'https' : 'http';
  for (let attempt = 1; ; attempt++) {
    const port = chosenPort ?? (await freePort());
    const args = ['--web', folder, '--port', String(port), '--bind', '127.0.0.1', '--db', db];
    if (tls) args.push('--tls-cert', tls.cert, '--tls-key', tls.key);
    for (const origin of allowOrigins) args.push('--allow-origin', origin);
    const child = spawn(serverProgram, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (chunk) => (output += chunk));
    child.stderr.on('data', (chunk) => (output += chunk));
    // However the tests end, the server ends with them.
    const orphan = () => child.kill('SIGKILL');
    process.once('exit', orphan);
    const exited = new Promise((resolve) =>
      child.once('exit', (code, signal) => {
        process.off('exit', orphan);
        resolve({ code, signal });
      }),
    );
    // Its first line says where it answers: "... the game (DIR) at https://...".
    const serving = new Promise((resolve) => child.stdout.on('data', () => output.includes(` at ${scheme}://`) && resolve()));
    const spawnFailed = new Promise((_, reject) => child.once('error', reject));
    const first = await Promise.race([serving.then(() => null), exited, spawnFailed, sleep(10_000).then(() => 'slow')]);
    if (first === null) {
      const stop = async () => {
        if (child.exitCode === null && child.signalCode === null) {
          child.kill('SIGTERM');
          if ((await Promise.race([exited, sleep(10_000).then(() => 'slow')])) === 'slow') child.kill('SIGKILL');
        }
        await exited;
      };
      return { url: `${scheme}://127.0.0.1:${port}/`, port, stop };
    }
    child.kill('SIGKILL');
    if (chosenPort === undefined && first !== 'slow' && output.includes('cannot listen') && attempt < 3) continue;
    throw new Error(`xmarks-server did not start (${first === 'slow' ? 'no "serving" line in 10 s' : JSON.stringify(first)}): ${output.trim()}`);
  }
}

// A score service on 127.0.0.1 that keeps every POST it is sent, with its Idempotency-Key:
// the scores in `posts`, answered 201 (or the next status a test put in `failures`), and the
// batches of play events (to .../events) in `events`, answered 201; and a page for the
// Facebook button to open. The game's page is on another port, so the answers allow any
// origin and any header, as a score service for the web must.
export async function startScoreServer() {
  const posts = [];
  const events = [];
  const visits = [];
  const failures = [];
  const server = createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      const headers = {
        'Access-Control-Allow-Origin': '*',
        'Access-Control-Allow-Methods': 'POST, GET, OPTIONS',
        'Access-Control-Allow-Headers': '*',
      };
      if (req.method === 'POST') {
        const idempotencyKey = req.headers['idempotency-key'];
        const post = { path: req.url, contentType: req.headers['content-type'] ?? '', idempotencyKey, body };
        const isEvents = req.url.endsWith('/events');
        (isEvents ? events : posts).push(post);
        res.writeHead(isEvents ? 201 : failures.shift() ?? 201, headers).end();
      } else if (req.method === 'GET') {
        visits.push(req.url);
        res.writeHead(200, { ...headers, 'Content-Type': 'text/html' }).end('<!doctype html><title>Facebook</title>');
      } else {
        res.writeHead(204, headers).end();
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    posts,
    events,
    visits,
    failures,
    // The post with this index (0 the first of all), once it has arrived.
    async post(index, timeoutMs = 20_000) {
      for (const deadline = Date.now() + timeoutMs; posts.length <= index; await sleep(50)) {
        assert.ok(Date.now() < deadline, `no score post reached ${origin} in ${timeoutMs / 1000} s`);
      }
      return posts[index];
    },
    stop() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// Debian's chromium, headless. playwright-core starts it with --no-sandbox and a profile
// folder of its own that it removes afterwards, so each launch begins with a fresh profile.
// The machine has no network: nothing in the background may try to reach one, and the
// resolver answers no name at all, so the game can only reach 127.0.0.1.
// `trustSpki` lists the SHA-256 hashes (base64) of public keys whose certificates chromium
// takes as valid: a context's ignoreHTTPSErrors lets pages load over a certificate made in a
// test, but not a service worker's script, which chromium refuses to register.
export async function launchBrowser({ trustSpki = [] } = {}) {
  const executablePath = process.env.CHROMIUM || onPath('chromium');
  assert.ok(executablePath, 'no chromium on PATH: run scripts/install-test-web-deps, or name the browser in CHROMIUM');
  return chromium.launch({
    executablePath,
    headless: true,
    timeout: 60_000,
    args: [
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--no-default-browser-check',
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
      ...(trustSpki.length ? [`--ignore-certificate-errors-spki-list=${trustSpki.join(',')}`] : []),
    ],
  });
}

// Runs `body` with a browser context of its own, made with `options` and closed after it.
export async function inContext(browser, options, body) {
  const context = await browser.newContext({ locale: 'en-US', ...options });
  try {
    return await body(context);
  } finally {
    await context.close();
  }
}

// Opens the game in a new page of the context and collects what goes wrong on it: console
// errors and uncaught exceptions.
export async function openGame(context, url) {
  const page = await context.newPage();
  const errors = watchErrors(page);
  await page.goto(url);
  return { page, errors };
}

export function watchErrors(page) {
  const errors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(`console error: ${m.text()} (${m.location().url}:${m.location().lineNumber})`);
  });
  page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
  return errors;
}

export function assertNoErrors(errors) {
  assert.deepEqual(errors, [], `the page reported errors:\n${errors.join('\n')}`);
}

// window.xmarks comes once the game has loaded, and its `ready` once the first scene shows.
export async function ready(page, timeoutMs = 60_000) {
  try {
    await page.waitForFunction(() => window.xmarks?.ready, null, { timeout: timeoutMs, polling: 100 });
  } catch {
    const message = await page.evaluate(() => document.getElementById('message')?.textContent);
    throw new Error(`window.xmarks did not come in ${timeoutMs / 1000} s; #message says ${JSON.stringify(message)}`);
  }
  await page.evaluate(() => window.xmarks.ready);
}

export const state = (page) => page.evaluate(() => window.xmarks.state());

// Waits until every field of `want` is what the game's state says, and says what it was if not.
export async function waitForState(page, want, timeoutMs = 20_000) {
  try {
    await page.waitForFunction(
      (want) => {
        const now = window.xmarks?.state?.();
        return now && Object.entries(want).every(([key, value]) => now[key] === value);
      },
      want,
      { timeout: timeoutMs, polling: 50 },
    );
  } catch (e) {
    const now = await state(page).catch((why) => `no state: ${why.message}`);
    throw new Error(`waited ${timeoutMs / 1000} s for ${JSON.stringify(want)}; the game shows ${JSON.stringify(now)}`);
  }
  return state(page);
}

// A real tap, at the centre of the button as the game reports it.
export async function tap(page, name) {
  const all = await page.evaluate(() => window.xmarks.buttons());
  const button = all.find((b) => b.name === name && b.shown);
  assert.ok(button, `${name} is not on screen; the game shows ${JSON.stringify(all.filter((b) => b.shown).map((b) => b.name))}`);
  await page.touchscreen.tap(button.x, button.y);
}

// Presses as the desktop's replay writes them (U D L R, T for Hint and A for Retry, and B for
// Back), each once the level is ready for it.
export async function play(page, presses) {
  for (const letter of presses) {
    const before = await waitForState(page, { ready: true });
    await tap(page, pressButtons[letter]);
    // The game stays ready until a frame takes the tap: a direction press rewrites the equation,
    // and the next press waits for that (on a busy machine it would come in the same frame and be
    // lost while the piece moves).
    if ('UDLR'.includes(letter)) {
      await page.waitForFunction((b) => {
        const s = window.xmarks.state();
        return !s.ready || s.equation !== b.equation || s.level !== b.level || s.scene !== b.scene;
      }, before, { timeout: 10_000, polling: 16 });
    }
  }
}

// Types a name as a phone's player does: a tap on the field raises the keyboard (the hidden
// input takes focus), and the keys go into that input.
export async function typeName(page, keys) {
  await tap(page, 'NameField');
  try {
    await page.waitForFunction(() => document.activeElement?.id === 'keyboard', null, { timeout: 5000 });
  } catch {
    const focused = await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 80));
    throw new Error(`a tap on NameField did not focus <input id="keyboard">; the focus is on ${focused}`);
  }
  for (const key of keys) {
    if (key.length === 1) await page.keyboard.type(key);
    else await page.keyboard.press(key);
  }
}

// A picture for a person to look at, once the game has drawn what it shows now.
export async function screenshot(page, name) {
  mkdirSync(shotsDir, { recursive: true });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await page.screenshot({ path: path.join(shotsDir, name) });
}

// What axe-core finds wrong on the page as it is now, one line each (the page's context needs
// bypassCSP where its policy would refuse the test's own script).
export async function axeViolations(page) {
  await page.addScriptTag({ content: axeSource });
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return result.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`);
}

// The web server, a recording score service and the browser, started before a file's tests
// and stopped after them: their fields are there once the tests run.
export function useServers() {
  const servers = {};
  before(async () => {
    [servers.web, servers.score, servers.browser] = await Promise.all([startWebServer(), startScoreServer(), launchBrowser()]);
  });
  after(async () => {
    await servers.browser?.close();
    await servers.web?.stop();
    await servers.score?.stop();
  });
  return servers;
}

// The build's page and game files, named after their contents; the page names its build.
export const gameFile = /^(?:xmarks\.[0-9a-f]{16}\.(?:js|wasm|data)|page\.[0-9a-f]{16}\.js)$/;
export const buildOf = (page) => page.evaluate(() => document.querySelector('meta[name="xmarks-build"]')?.content);

// A second build as `make web` writes one, from the first's program and a changed page script,
// into `site` in place of what was there.
export async function deploySecondBuild(first, site) {
  const work = await mkdtemp(path.join(tmpdir(), 'xmarks-second-'));
  try {
    const built = path.join(work, 'built');
    const icons = path.join(work, 'icons');
    const pageSources = path.join(work, 'page');
    await cp(path.join(repo, 'src/platform/web/page'), pageSources, { recursive: true });
    await writeFile(path.join(pageSources, 'page.js'), `${await readFile(path.join(pageSources, 'page.js'), 'utf8')}\n// the second build\n`);
    await Promise.all([mkdir(built), mkdir(icons)]);
    for (const name of await readdir(first)) {
      const parts = /^(xmarks|hints)\.[0-9a-f]{16}\.(js|wasm|data)$/.exec(name);
      if (parts) await cp(path.join(first, name), path.join(built, `${parts[1]}.${parts[2]}`));
      if (/^icon.*\.(svg|png)$/.test(name)) await cp(path.join(first, name), path.join(icons, name));
    }
    for (const name of await readdir(path.join(first, 'edit'))) {
      const parts = /^levels\.[0-9a-f]{16}\.(js|wasm)$/.exec(name);
      if (parts) await cp(path.join(first, 'edit', name), path.join(built, `levels.${parts[1]}`));
    }
    await promisify(execFile)('cmake', [`-DBUILT=${built}`, `-DPAGE=${pageSources}`, `-DICONS=${icons}`,
      `-DASSETS=${path.join(repo, 'assets')}`, `-DSITE=${site}`, '-P', path.join(repo, 'src/platform/web/site.cmake')]);
  } finally {
    await rm(work, { recursive: true, force: true });
  }
}

// A phone that has played the build in `site` (served at `url`) and a second build put there:
// the home screen says a new version is ready without the page changing under the player, a
// tap runs the new build whole (no file of the build before), its cache alone is kept, and it
// is what opens next without a network.
export async function updateReachesPhone(context, url, site, shot = 'phone-update-ready.png') {
  const { page, errors } = await openGame(context, `${url}?level=1`);
  await ready(page);
  const first = await buildOf(page);
  await page.waitForFunction(() => navigator.serviceWorker?.controller, null, { timeout: 30_000 });
  await waitForState(page, { scene: 'Game_Scene', ready: true });
  await tap(page, 'HomeButton');
  await waitForState(page, { scene: 'Home_Scene' });
  assert.ok(!(await page.evaluate(() => window.xmarks.buttons())).some((b) => b.name === 'UpdateButton' && b.shown),
    'a new version is told before there is one');

  await deploySecondBuild(webDir, site);
  const second = /name="xmarks-build" content="([0-9a-f]+)"/.exec(await readFile(path.join(site, 'index.html'), 'utf8'))[1];
  assert.notEqual(second, first);
  // The page asks for a new worker when it comes back into sight, as a phone's does after a lock.
  await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
  await page.waitForFunction(() => window.xmarks.buttons().some((b) => b.name === 'UpdateButton' && b.shown), null,
    { timeout: 30_000, polling: 100 });
  await screenshot(page, shot);
  assert.equal(await buildOf(page), first, 'the page changed under the player');

  const asked = [];
  page.on('request', (request) => asked.push(new URL(request.url()).pathname.slice(1)));
  await Promise.all([page.waitForEvent('load'), tap(page, 'UpdateButton')]);
  await ready(page);
  assert.equal(await buildOf(page), second);
  const ownFiles = new Set(await readdir(site));
  const strays = asked.filter((name) => gameFile.test(name) && !ownFiles.has(name));
  assert.deepEqual(strays, [], 'the new build ran with files of the build before');
  // The build before's cache is gone; the new one holds the second build whole.
  const kept = await page.evaluate(async () => {
    const names = await caches.keys();
    const files = await Promise.all(names.map(async (n) => (await (await caches.open(n)).keys()).map((r) => new URL(r.url).pathname.split('/').pop())));
    return { names, files: files.flat() };
  });
  assert.equal(kept.names.length, 1, `caches: ${kept.names}`);
  assert.ok(kept.names[0].endsWith(second), `the cache kept is ${kept.names[0]}`);
  for (const name of ownFiles) if (gameFile.test(name)) assert.ok(kept.files.includes(name), `${name} is not kept`);

  assertNoErrors(errors);
  // Offline, what the game posts cannot go (and says so in the console); the game opens.
  await context.setOffline(true);
  await page.goto(`${url}?level=1`);
  await ready(page);
  assert.equal(await buildOf(page), second, 'offline, the next start is not the new build');
  await waitForState(page, { scene: 'Game_Scene', ready: true });
}
