// Keeps the site working offline once loaded: every file of the site the page or its engine
// worker fetches is kept, fresh from the network while there is one and from the copy kept when
// there is none. The board server's API is never kept.
"use strict";

const CACHE = "lumo-site";

self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));

self.addEventListener("fetch", (event) => {
  const request = event.request;
  const url = new URL(request.url);
  const ours = url.origin === self.location.origin && !url.pathname.startsWith("/api/");
  if (request.method !== "GET" || !ours) return;
  event.respondWith((async () => {
    try {
      const response = await fetch(request);
      if (response.ok) {
        const copy = response.clone();
        event.waitUntil(caches.open(CACHE).then((cache) => cache.put(request, copy)));
      }
      return response;
    } catch (error) {
      const kept = await caches.match(request, { ignoreSearch: true });
      if (kept) return kept;
      throw error;
    }
  })());
});
