#!/usr/bin/env bash
# Builds the engine to WebAssembly (in build-wasm/) and writes the static site to build-web/:
# the board page from play/static, the worker script and the engine's two modules (one thread,
# and threads where the page may share memory), nothing else. build-wasm/ also gets the bench
# modules (lumo-bench.js, run by Node or the bench page; lumo-bench-threads.js by Node).
# Needs Debian's emscripten (tools/install-deps web). JOBS sets the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian's emscripten finds its Node modules only through NODE_PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

emcmake cmake -S web -B build-wasm -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-wasm -j "${JOBS:-2}"
cp web/bench.html build-wasm/

rm -rf build-web
mkdir -p build-web
cp -R play/static/. build-web/
cp web/engine-worker.js build-wasm/lumo-engine.js build-wasm/lumo-engine.wasm \
  build-wasm/lumo-engine-threads.js build-wasm/lumo-engine-threads.wasm \
  build-wasm/lumo-engine-threads.worker.js build-web/
echo "site in build-web/: $(du -cb build-web/* | tail -n 1 | cut -f1) bytes"
