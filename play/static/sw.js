// Keeps the site working offline from the first visit: every file of the page is stored when
// this worker installs (and the in-page engine's files where they are built), and each file is
// then fetched fresh from the network while there is one and taken from the copy kept when
// there is none. The board server's API is never kept.
//
// It also gives the site's own files the two headers that isolate the page from other origins
// (Cross-Origin-Opener-Policy, Cross-Origin-Embedder-Policy), which a static host need not let a
// site set: an isolated page may share memory with its workers, which the engine's threads need.
// The page loads everything from its own origin, so requiring that of what it embeds costs
// nothing. A page opened before this worker controlled it is not isolated; it reloads once.
"use strict";

const CACHE = "lumo-site";
// The page's own files; the install fails without any of them.
const PAGE = ["./", "index.html", "board.css", "favicon.svg", "rules.js", "sgf.js", "win-chance.js",
  "game.js",
  "tree.js", "local-engine.js", "links.js", "board-view.js", "panel.js", "chart.js",
  "move-list.js", "study.js", "board.js"];
// The engine in the page: on a board server without `make web` there is none to keep.
const ENGINE = ["engine-worker.js", "lumo-engine.js", "lumo-engine.wasm", "lumo-engine-threads.js",
  "lumo-engine-threads.wasm", "lumo-engine-threads.worker.js"];

// The response with the isolating headers. An opaque or redirected answer cannot be rebuilt and
// goes as it came.
function isolated(response) {
  if (response.type !== "basic" && response.type !== "default") return response;
  const headers = new Headers(response.headers);
  headers.set("Cross-Origin-Opener-Policy", "same-origin");
  headers.set("Cross-Origin-Embedder-Policy", "require-corp");
  return new Response(response.body, { status: response.status, statusText: response.statusText,
    headers });
}

self.addEventListener("install", (event) => event.waitUntil((async () => {
  const cache = await caches.open(CACHE);
  await cache.addAll(PAGE.map((file) => new Request(file, { cache: "reload" })));
  await Promise.all(ENGINE.map((file) => cache.add(new Request(file, { cache: "reload" }))
    .catch(() => null)));
  await self.skipWaiting();
})()));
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
      return isolated(response);
    } catch (error) {
      const kept = await caches.match(request, { ignoreSearch: true });
      if (kept) return isolated(kept);
      throw error;
    }
  })());
});
