// Keeps the game for visits without a network: the first visit puts the page's files in a
// cache of this build's own, and later visits are served from it. A new build has a new
// name here, so the browser installs it and the old cache goes. A page that runs while a new
// build takes over has all it needs already; its next start is the new build's, whole: the
// build's files are named after their contents, so no page asks for another build's file.
//
// One origin can hold the game more than once: at / and at each class's link, /c/CODE/, each
// with a worker of its own. Each keeps its cache under its own scope's name, so that a new
// build at one folder never takes the files from under a worker of another.
"use strict";

const SCOPE_CACHES = "xmarks " + self.registration.scope + " ";
const BUILD = "@VERSION@";
const CACHE = SCOPE_CACHES + BUILD;
// Caches named before there was a name per folder: "xmarks-" and the build.
const UNSCOPED_CACHE = "xmarks-";
const FILES = [
  "./",
@FILES@
];
// The level editor's files: kept once the editor has been opened here, and from then on with
// every new build.
const EDITOR_FILES = [
@EDITOR_FILES@
];

// A file whose name holds its content's hash is the same wherever it comes from: the copy the
// page has just loaded serves. Any other (the page, the manifest, the icons) is fetched from the
// server itself, past the browser's HTTP cache: a copy kept there from the build before would
// otherwise be stored as this build's.
const NAMED_BY_CONTENT = /\.[0-9a-f]{16}\.[a-z]+$/;
const requestsOf = (files) =>
  files.map((file) => new Request(file, { cache: NAMED_BY_CONTENT.test(file) ? "default" : "reload" }));
// Whether an earlier build of this folder kept the editor.
async function editorKept() {
  for (const name of await caches.keys()) {
    if ((name.startsWith(SCOPE_CACHES) || name.startsWith(UNSCOPED_CACHE)) &&
        await (await caches.open(name)).match("./edit/")) return true;
  }
  return false;
}
self.addEventListener("install", (event) => {
  event.waitUntil((async () => {
    const files = (await editorKept()) ? [...FILES, ...EDITOR_FILES] : FILES;
    await (await caches.open(CACHE)).addAll(requestsOf(files));
    await self.skipWaiting();
  })());
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(names
        .filter((n) => (n.startsWith(SCOPE_CACHES) || n.startsWith(UNSCOPED_CACHE)) && n !== CACHE)
        .map((n) => caches.delete(n))))
      .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
  const request = event.request;
  // Scores go to the service as they are; only the page's own files come from the cache. A
  // class's pack is not one of them: it is asked of the network, and the page keeps the last.
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(
    caches.open(CACHE).then(async (cache) => {
      // "?level=12" is the same page as "./".
      const kept = await cache.match(request, { ignoreSearch: true });
      return kept || fetch(request);
    }));
});

// A page asks which build is kept, to tell the player when it is not its own; the editor asks
// for its files to be kept too.
self.addEventListener("message", (event) => {
  if (event.data === "build?" && event.source) event.source.postMessage({ build: BUILD });
  if (event.data === "keep the editor")
    event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(requestsOf(EDITOR_FILES))).catch(() => {}));
});
