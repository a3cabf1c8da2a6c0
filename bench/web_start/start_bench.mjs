// How long the web game takes to show its first frame, beside a blank SDL2 page built the
// same way and the same page with SDL_image and SDL_ttf drawing one picture and one line
// (bench/blank_page), all served by xmarks-server and opened in Debian's chromium: from the
// navigation's start to the frame the page is told of (Module.xmarksShown, which resolves
// window.xmarks.ready). The three are visited in turn, each visit in a fresh browser
// context (an empty cache, no service worker), first at the machine's full speed and then as
// a phone (Lighthouse's mobile figures, set through the DevTools protocol: the CPU four times
// slower, 1.6 Mbit/s down, 750 kbit/s up, 150 ms to the server). Then Lighthouse looks at the
// three pages as a phone and says their Performance scores, Total Blocking Times and the long
// tasks behind them. Last, the same blocking read from chromium's own trace of the page's main
// thread at full speed (each task four times as long, less 50 ms, summed: Lighthouse's phone
// without its model; median of the visits), which moves far less from run to run on a busy
// machine than Lighthouse's figure.
//
// Settings (scripts/bench-web sets XMARKS_PRESET):
//   XMARKS_BUILD, XMARKS_PRESET, XMARKS_WEB_DIR, CHROMIUM   as for tests/web (harness.mjs)
//   BENCH_WEB_VISITS      visits of each page in each profile (default 7)
//   BENCH_WEB_LIGHTHOUSE  Lighthouse runs on each page, the median one reported (default 5; 0 for none)
//   BENCH_WEB_ONLY        "visits", "lighthouse" or "blocking" for one part alone
//   BENCH_WEB_EACH        set: each visit's figure too, not only the medians
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { desktop, launchBrowser, phone, startWebServer } from '../../tests/web/harness.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const build = path.resolve(repo, process.env.XMARKS_BUILD ?? 'build');
const modules = createRequire(path.join(build, 'web-start', 'package.json'));
const visits = Number(process.env.BENCH_WEB_VISITS ?? 7);
const lighthouseRuns = Number(process.env.BENCH_WEB_LIGHTHOUSE ?? 5);
const only = process.env.BENCH_WEB_ONLY ?? '';

const goals = { ratio: 1.3, score: 95, tbtMs: 200 };
// The game and its two yardsticks (bench/blank_page): SDL alone, and SDL with the picture and
// text libraries the game's first frame needs, each used once.
const pages = { game: '', blank: 'blank/', libraries: 'libraries/' };
const titles = { game: 'game', blank: 'blank page', libraries: 'libraries' };
// Lighthouse's own mobile throttling, in the units the DevTools protocol takes.
const phoneNetwork = { offline: false, latency: 150, downloadThroughput: (1.6 * 1024 * 1024) / 8, uploadThroughput: (750 * 1024) / 8 };
const profiles = [
  { name: 'no throttling', device: desktop, cpu: 1, network: null },
  { name: 'phone (4x CPU, 1.6 Mbit/s, 150 ms)', device: phone, cpu: 4, network: phoneNetwork },
];
// The traced visits: a phone's screen at full speed, its slowness counted in the tasks.
const tracedProfile = { device: phone, cpu: 1, network: null };

// Before any of the page's scripts: the time the page is told of its first frame, whether
// Module.xmarksShown is given with Module or set on it later.
function watchFirstFrame() {
  let seen;
  const note = (window.__firstFrame = { at: -1, seen: new Promise((resolve) => (seen = resolve)) });
  const watch = (module) => {
    if (!module || typeof module !== 'object' || Object.getOwnPropertyDescriptor(module, 'xmarksShown')?.get) return;
    let shown = module.xmarksShown;
    // One stand-in, which emscripten's copies of Module's fields may hand back to it.
    function told(...args) {
      if (note.at < 0) {
        note.at = performance.now();
        seen();
      }
      return shown?.apply(this, args);
    }
    Object.defineProperty(module, 'xmarksShown', {
      configurable: true,
      enumerable: true,
      get: () => shown && told,
      set: (f) => {
        if (f !== told) shown = f;
      },
    });
  };
  let module;
  Object.defineProperty(window, 'Module', {
    configurable: true,
    enumerable: true,
    get: () => module,
    set: (m) => watch((module = m)),
  });
}

// What a visit reads once the first frame is seen. The page's own promise must agree: it is
// what the game's tests wait on.
const afterFirstFrame = `window.__firstFrame.seen.then(() => window.xmarks.ready).then(() => {
  const first = window.__firstFrame.at;
  const downloads = performance.getEntriesByType('resource').filter((r) => r.responseEnd <= first);
  return { first, downloaded: Math.max(0, ...downloads.map((r) => r.responseEnd)) };
})`;

const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};

// One visit: milliseconds from the navigation's start to the first frame, and to the end of
// the last download before it. Traced, also the page's main-thread tasks from the navigation to a
// second after the first frame: the blocking a phone four times slower would see (each task four
// times as long, less 50 ms, summed) and the longest task.
async function visit(browser, url, profile, { traced = false } = {}) {
  const context = await browser.newContext({ ...profile.device, serviceWorkers: 'block' });
  try {
    const page = await context.newPage();
    await page.addInitScript(watchFirstFrame);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
    if (profile.network) await cdp.send('Network.emulateNetworkConditions', profile.network);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: profile.cpu });
    const events = [];
    const complete = traced && new Promise((resolve) => cdp.on('Tracing.tracingComplete', resolve));
    if (traced) {
      cdp.on('Tracing.dataCollected', (e) => events.push(...e.value));
      await cdp.send('Tracing.start', {
        categories: 'devtools.timeline,disabled-by-default-devtools.timeline,toplevel,v8.execute,blink.user_timing',
        transferMode: 'ReportEvents',
      });
    }
    // Asked through the DevTools protocol alone: playwright's own helpers, evaluated in the
    // page, would be work on its main thread while it starts.
    await page.goto(url, { waitUntil: 'commit' });
    const { result, exceptionDetails } = await cdp.send('Runtime.evaluate', {
      expression: afterFirstFrame,
      awaitPromise: true,
      returnByValue: true,
      timeout: 120_000,
    });
    if (exceptionDetails) throw new Error(`${url}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    if (!traced) return result.value;
    await page.waitForTimeout(1000);
    await cdp.send('Tracing.end');
    await complete;
    const thread = (e) => `${e.pid}:${e.tid}`;
    const main = events.find((e) => e.name === 'EvaluateScript');
    const start = events.find((e) => e.name === 'navigationStart')?.ts ?? 0;
    const tasks = events.filter((e) => e.name === 'RunTask' && e.dur && main && thread(e) === thread(main) && e.ts >= start);
    return {
      ...result.value,
      blocking: tasks.reduce((sum, t) => sum + Math.max(0, (4 * t.dur) / 1000 - 50), 0),
      longest: Math.max(0, ...tasks.map((t) => t.dur / 1000)),
    };
  } finally {
    await context.close();
  }
}

async function measureVisits(origin) {
  const browser = await launchBrowser();
  const rows = [];
  try {
    for (const profile of profiles) {
      const times = Object.fromEntries(Object.keys(pages).map((who) => [who, []]));
      // One visit of each first, unrecorded: the server's and chromium's own first-time costs.
      for (const who of Object.keys(pages)) await visit(browser, origin + pages[who], profile);
      for (let i = 0; i < visits; i++) {
        // Each round in another order, so that no page always comes after the same one.
        const keys = Object.keys(pages);
        const order = keys.map((_, k) => keys[(k + i) % keys.length]);
        for (const who of order) times[who].push(await visit(browser, origin + pages[who], profile));
      }
      if (process.env.BENCH_WEB_EACH)
        for (const who of Object.keys(pages)) console.log(`${profile.name}, ${who}: ${times[who].map((t) => t.first.toFixed(0)).join(' ')} ms`);
      const row = { profile: profile.name };
      for (const who of Object.keys(pages))
        row[who] = { first: median(times[who].map((t) => t.first)), downloaded: median(times[who].map((t) => t.downloaded)) };
      rows.push(row);
    }
  } finally {
    await browser.close();
  }
  return rows;
}

async function measureBlocking(origin) {
  const browser = await launchBrowser();
  try {
    const seen = Object.fromEntries(Object.keys(pages).map((who) => [who, []]));
    for (let i = 0; i < visits; i++) {
      const keys = Object.keys(pages);
      for (const who of keys.map((_, k) => keys[(k + i) % keys.length])) seen[who].push(await visit(browser, origin + pages[who], tracedProfile, { traced: true }));
    }
    return Object.fromEntries(
      Object.entries(seen).map(([who, v]) => [who, { blocking: median(v.map((x) => x.blocking)), longest: median(v.map((x) => x.longest)) }]),
    );
  } finally {
    await browser.close();
  }
}

function printBlocking(b) {
  console.log(`
main-thread blocking from chromium's trace at full speed, each task x4 less 50 ms, summed (median of ${visits} visits)`);
  console.log(`${''.padEnd(26)} ${Object.keys(pages).map((who) => titles[who].padStart(11)).join(' ')}`);
  console.log(`${'blocking as a phone'.padEnd(26)} ${Object.keys(pages).map((who) => `${b[who].blocking.toFixed(0)} ms`.padStart(11)).join(' ')}`);
  console.log(`${'longest task'.padEnd(26)} ${Object.keys(pages).map((who) => `${b[who].longest.toFixed(0)} ms`.padStart(11)).join(' ')}`);
}

function printVisits(rows) {
  console.log(`\nfirst frame from the navigation's start, median of ${visits} visits each (downloads done by then in brackets)`);
  console.log(
    `${'profile'.padEnd(36)} ${Object.keys(pages).map((who) => titles[who].padStart(16)).join(' ')}` +
      ` ${'game/blank'.padStart(11)} ${'game/libraries'.padStart(15)}  goal (game/blank)`,
  );
  for (const r of rows) {
    const ms = ({ first, downloaded }) => `${first.toFixed(0)} (${downloaded.toFixed(0)}) ms`.padStart(16);
    const ratio = r.game.first / r.blank.first;
    console.log(
      `${r.profile.padEnd(36)} ${Object.keys(pages).map((who) => ms(r[who])).join(' ')} ` +
        `${(ratio.toFixed(2) + 'x').padStart(11)} ${((r.game.first / r.libraries.first).toFixed(2) + 'x').padStart(15)}` +
        `  <= ${goals.ratio}x ${ratio <= goals.ratio ? 'met' : 'missed'}`,
    );
  }
}

// Lighthouse's mobile run of the game page, in Debian's chromium started by chrome-launcher.
async function lighthouseOnce(url) {
  const { default: lighthouse } = await import(pathToFileURL(modules.resolve('lighthouse')).href);
  const chromeLauncher = await import(pathToFileURL(modules.resolve('chrome-launcher')).href);
  const chrome = await chromeLauncher.launch({
    chromePath: process.env.CHROMIUM || '/usr/bin/chromium',
    chromeFlags: [
      '--headless=new',
      '--no-sandbox',
      '--disable-background-networking',
      '--disable-component-update',
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
    ],
    logLevel: 'silent',
  });
  try {
    const result = await lighthouse(url, { port: chrome.port, output: 'json', logLevel: 'error', onlyCategories: ['performance'] });
    return result.lhr;
  } finally {
    await chrome.kill();
  }
}

// The median of Lighthouse's runs on a page, by score; a run that could not score the page
// (no contentful paint seen) counts below any other.
async function measureLighthouse(url) {
  const runs = [];
  for (let i = 0; i < lighthouseRuns; i++) runs.push(await lighthouseOnce(url));
  const score = (lhr) => lhr.categories.performance.score ?? -1;
  return [...runs].sort((a, b) => score(a) - score(b))[runs.length >> 1];
}

// The game's figures against the goals, beside the yardsticks': what any SDL2 page pays, and
// one with the libraries.
function printLighthouse(game, others, origin) {
  const [blank, libraries] = others;
  const score = (lhr) => (lhr.categories.performance.score === null ? NaN : Math.round(100 * lhr.categories.performance.score));
  const tbt = (lhr) => lhr.audits['total-blocking-time'].numericValue ?? NaN;
  const shown = (lhr, id) => lhr.audits[id]?.displayValue ?? '-';
  console.log(`\nLighthouse ${game.lighthouseVersion}, mobile (its simulated phone), the median of ${lighthouseRuns} runs by score`);
  console.log(`${''.padEnd(26)} ${'game'.padStart(9)} ${'blank page'.padStart(11)} ${'libraries'.padStart(10)}  goal for the game`);
  const row = (label, g, b, l, goal) => console.log(`${label.padEnd(26)} ${g.padStart(9)} ${b.padStart(11)} ${l.padStart(10)}  ${goal}`);
  row('Performance score', String(score(game)), String(score(blank)), String(score(libraries)),
      `>= ${goals.score} ${score(game) >= goals.score ? 'met' : 'missed'}`);
  const ms = (lhr) => `${tbt(lhr).toFixed(0)} ms`;
  row('Total Blocking Time', ms(game), ms(blank), ms(libraries), `<= ${goals.tbtMs} ms ${tbt(game) <= goals.tbtMs ? 'met' : 'missed'}`);
  for (const id of ['first-contentful-paint', 'largest-contentful-paint', 'speed-index', 'interactive'])
    row(game.audits[id].title, shown(game, id), shown(blank, id), shown(libraries, id), '');
  const short = (url) => (url?.startsWith(origin) ? '/' + url.slice(origin.length) : url || '(no script)');
  for (const [name, lhr] of [['game', game], ['blank page', blank], ['libraries page', libraries]]) {
    const tasks = lhr.audits['long-tasks']?.details?.items ?? [];
    console.log(`long tasks of the ${name} (${tasks.length}; duration, start, script):`);
    for (const t of tasks) console.log(`  ${t.duration.toFixed(0).padStart(6)} ms ${t.startTime.toFixed(0).padStart(6)} ms  ${short(t.url)}`);
  }
  console.log("the game's main thread by kind of work:");
  for (const w of game.audits['mainthread-work-breakdown']?.details?.items ?? [])
    console.log(`  ${w.duration.toFixed(0).padStart(6)} ms  ${w.groupLabel ?? w.group}`);
  console.log("the game's scripts (total, evaluation, parse and compile):");
  for (const s of game.audits['bootup-time']?.details?.items ?? [])
    console.log(`  ${s.total.toFixed(0).padStart(6)} ms ${s.scripting.toFixed(0).padStart(6)} ms ${s.scriptParseCompile.toFixed(0).padStart(6)} ms  ${short(s.url)}`);
}

const server = await startWebServer();
try {
  const origin = server.url;
  if (!only || only === 'visits') printVisits(await measureVisits(origin));
  if ((!only || only === 'lighthouse') && lighthouseRuns > 0)
    printLighthouse(
      await measureLighthouse(origin + pages.game),
      [await measureLighthouse(origin + pages.blank), await measureLighthouse(origin + pages.libraries)],
      origin,
    );
  if (!only || only === 'blocking') printBlocking(await measureBlocking(origin));
} finally {
  await server.stop();
}
