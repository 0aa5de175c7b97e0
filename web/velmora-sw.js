// The page's service worker: keeps the whole page (the program, its data, the music's files)
// so that a visit with no network plays as one with it. Network first: whenever the server
// answers, its copy is used and replaces the kept one (an update is taken on the next visit
// online); without an answer, the kept copy serves.
'use strict';

const kCache = 'velmora';
const kFiles = ['./', 'index.html', 'velmora-constants.js', 'velmora-page.js', 'velmora-state.js',
                'velmora-program.js', 'velmora-screen.js', 'velmora-input.js', 'velmora-player.js',
                'velmora-bar.js', 'velmora-sound.js', 'velmora.js',
                'velmora.wasm', 'velmora.data', 'velmora-worklet.js', 'velmora-music.js',
                'velmora-clock.js', 'libopenmpt.worklet.js', 'velmora.png', 'velmora.webmanifest'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles))
                    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    try {
      const response = await fetch(request, { cache: 'no-cache' });
      if (response.ok) await cache.put(request.url.split('?')[0], response.clone());
      return response;
    } catch (error) {
      const kept = await cache.match(request, { ignoreSearch: true });
      if (kept) return kept;
      throw error;
    }
  })());
});
