// The page's service worker: keeps the page's own files (the program, its data, the music's
// files, the icons) so that a visit with no network plays as one with it. Cache first: the
// files have their contents' hashes in their names (all but the page itself, its manifest, this
// worker and the licence texts), so a kept copy is always right, and a new version of the page
// comes with a new worker, whose cache has a name of its own. Every other request in the
// worker's scope (another application on the same server, the page's links with their
// queries) goes to the network untouched and is never kept.
// The bundle step (scripts/bundle-web.mjs) fills in the version and the list of files.
'use strict';

const kCache = '@VELMORA_CACHE@';
// [name, the SHA-256 of its contents as a subresource integrity value] for each file.
const kFiles = @VELMORA_FILES@;
// How long a request that the cache cannot answer waits for the server's answer.
const kNetworkTimeoutMs = 10000;

const kScope = new URL('./', self.registration.scope).href;
const kIntegrity = new Map(kFiles.map(([name, hash]) => [new URL(name, kScope).href, hash]));
const kUrls = new Set(kIntegrity.keys());
const kPage = new URL('index.html', kScope).href;

// The bundle's file that `request` asks for (its URL in the cache), or null for any other.
function BundleUrl(request) {
  if (request.method !== 'GET') return null;
  const url = new URL(request.url);
  url.hash = '';
  // The page itself, with any query (?t=90, ?start=plasma), at its name or the scope's root.
  if (request.mode === 'navigate' || url.pathname.endsWith('/index.html')) {
    const bare = url.origin + url.pathname;
    if (bare === kPage || bare === kScope) return kPage;
  }
  return kUrls.has(url.href) ? url.href : null;
}

// fetch, failing after kNetworkTimeoutMs without an answer (the body may take longer).
function FetchInTime(request) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), kNetworkTimeoutMs);
  return fetch(request, { signal: abort.signal }).finally(() => clearTimeout(timer));
}

// A file as the page loaded it moments ago (`as`: the address it loaded it by, the page's with
// its query): the browser's HTTP cache answers without asking the server again where it holds
// the very contents the bundle lists, else the server does.
async function FetchForCache(url, as) {
  const integrity = kIntegrity.get(url);
  let response = await fetch(as, { cache: 'force-cache', integrity }).catch(() => null);
  if (response === null || !response.ok) response = await fetch(url, { cache: 'reload', integrity });
  if (!response.ok) throw new Error(url + ': ' + response.status);
  return response;
}

// The address the page was loaded by, when a window shows it: index.html?t=90, or the scope.
async function PageAddress() {
  for (const client of await self.clients.matchAll({ type: 'window', includeUncontrolled: true })) {
    const address = new URL(client.url);
    address.hash = '';
    if (BundleUrl({ method: 'GET', mode: 'navigate', url: address.href }) === kPage) {
      return address.href;
    }
  }
  return kPage;
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(kCache);
    const page = await PageAddress();
    await Promise.all([...kUrls].map(async (url) => {
      await cache.put(url, await FetchForCache(url, url === kPage ? page : url));
    }));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith('velmora-web-') && name !== kCache) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const url = BundleUrl(event.request);
  if (url === null) return;  // not the page's: the network's, as if there were no worker
  event.respondWith((async () => {
    const kept = await caches.match(url, { cacheName: kCache });
    if (kept) return kept;
    return FetchInTime(event.request);
  })());
});
