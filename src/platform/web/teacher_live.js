// The teacher's class pages, kept up to date as the children play: the page listens to its
// class's changes (server-sent events) and, at most once a second, fetches itself again and
// puts the new <main> in place of the old. Without this script the page is the same, with
// a link that reloads it.
(() => {
  'use strict';
  const main = document.querySelector('main[data-live]');
  // The pages' times are drawn in the teacher's own zone, which the browser knows.
  try {
    const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
    const had = document.cookie.split('; ').find((c) => c.startsWith('xmarks_tz='));
    document.cookie = 'xmarks_tz=' + encodeURIComponent(zone) + '; Path=/; SameSite=Strict; Max-Age=31536000';
    if (main && zone && (!had || decodeURIComponent(had.slice(10)) !== zone) && main.dataset.zone !== zone) {
      location.reload();
      return;
    }
  } catch (e) { /* no zone: the server's is used */ }
  if (!main || !window.EventSource || !window.fetch) return;

  // The line is in <main>, which each update replaces: it is looked up again each time.
  const say = (text) => {
    const status = document.getElementById('live-status');
    if (status) status.textContent = text;
  };
  let due = null;
  let last = 0;

  async function refresh() {
    due = null;
    last = Date.now();
    try {
      const answer = await fetch(location.href, { credentials: 'same-origin', cache: 'no-store' });
      if (!answer.ok) { say('Not updated: the server answered ' + answer.status + '.'); return; }
      const page = new DOMParser().parseFromString(await answer.text(), 'text/html');
      const fresh = page.querySelector('main[data-live]');
      const now = document.querySelector('main[data-live]');
      if (!fresh || !now) return;
      // Keep what the teacher has open (a level's details) open.
      const open = [...now.querySelectorAll('details[open][id]')].map((d) => d.id);
      now.replaceWith(fresh);
      for (const id of open) { const d = document.getElementById(id); if (d) d.open = true; }
      say('Updated at ' + new Date().toLocaleTimeString() + '.');
    } catch (e) {
      say('Not updated: the server cannot be reached.');
    }
  }

  const source = new EventSource(main.dataset.live);
  source.addEventListener('change', () => {
    if (due) return;
    due = setTimeout(refresh, Math.max(0, 1000 - (Date.now() - last)));
  });
  source.addEventListener('open', () => say('Live: this page updates as the class plays.'));
  // A connection lost is tried again by the browser; one the server refused (too many pages
  // open live) is not, and the page says so.
  source.addEventListener('error', () =>
    say(source.readyState === EventSource.CLOSED ? 'Not live: Refresh shows what is new.'
                                                 : 'Live updates paused: trying again.'));
})();
