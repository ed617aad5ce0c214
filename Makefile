# Front door for a fresh Debian machine: `make run` builds and starts the engine, `make test`
# builds and runs every test (release, sanitizers, soak, fuzzing, Windows under wine). Each first
# installs the packages it needs (tools/install-deps). `make windows` cross-builds the Windows
# engine into build-win/pbrain-lumo.exe; `make windows-bench` times its bench under wine against
# the Linux one; `make bench` runs the deterministic benchmark; `make play` serves a board in the
# browser against the engine (PORT=8080 by default). `make web` writes the board with the engine
# in WebAssembly to build-web/, a static site; `make web-bench` runs the WebAssembly bench under
# Node. `make net` trains the strong engine's networks from self-play games (NET_DATA, below).
JOBS ?= $(shell nproc)
BUILD ?= build

.PHONY: all build features run play test test-fast bench windows windows-bench web web-bench net clean

all: build

build:
	./tools/install-deps engine
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target pbrain-lumo pbrain-lumo-strong

# The feature extractor of the network's trainer: build/tools/features/lumo-features.
features:
	./tools/install-deps engine
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target lumo-features

run: build
	@exec ./$(BUILD)/pbrain-lumo

# The strong engine first when it is built: the default opponent and the analysis engine.
play: build
	@if [ -x "$(BUILD)/pbrain-lumo-strong" ]; then \
	  exec python3 -m play.server --engine "./$(BUILD)/pbrain-lumo-strong --live" \
	    --engine "./$(BUILD)/pbrain-lumo --live" $(if $(PORT),--port $(PORT)) \
	    $(if $(THREADS),--threads $(THREADS)); \
	else \
	  exec python3 -m play.server --engine "./$(BUILD)/pbrain-lumo --live" $(if $(PORT),--port $(PORT)); \
	fi

test:
	./tools/run-tests

test-fast:
	./tools/install-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DLUMO_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target lumo-bench
	./$(BUILD)/bench/lumo-bench

windows:
	./tools/install-deps
	cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build-win -j $(JOBS) --target pbrain-lumo pbrain-lumo-strong

# The Windows bench under wine against the Linux one, alternated (RUNS each, default 9).
windows-bench: build windows
	cmake --build build-win -j $(JOBS) --target lumo-bench
	cmake --build $(BUILD) -j $(JOBS) --target lumo-bench
	./tools/bench-compare ./$(BUILD)/bench/lumo-bench 'wine build-win/bench/lumo-bench.exe' $(or $(RUNS),9)

web:
	./tools/install-deps web
	JOBS=$(JOBS) ./web/build.sh

# Node 20's fetch cannot read the module's .wasm from a file: the flag turns it off.
web-bench: web
	node --no-experimental-fetch build-wasm/lumo-bench.js

# The shipped weights (strong/weights/RULE.lnn) and the engine's fixture of them, trained from the
# games tools/selfplay wrote to NET_DATA/freestyle.jsonl, standard.jsonl and renju.jsonl (or the
# same names gzipped; by default the games the shipped weights came from); a rule without its
# games keeps its weights. Checkpoints and features in $(BUILD)/train-RULE: a second
# run resumes (NET_RESTART=1 starts afresh).
NET_DATA ?= tools/net-games
NET_EPOCHS ?= 20
NET_THREADS ?= 6
net:
	./tools/install-deps train
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target lumo-features
	@set -e; fixtures=""; for entry in freestyle:0 standard:1 renju:4; do \
	  name=$${entry%:*}; rule=$${entry#*:}; games=$(NET_DATA)/$$name.jsonl; \
	  if [ ! -f $$games ] && [ -f $$games.gz ]; then games=$$games.gz; fi; \
	  mkdir -p $(BUILD)/train-$$name; \
	  if [ ! -f $$games ]; then \
	    echo "no $$games: strong/weights/$$name.lnn and its fixture lines kept"; \
	    awk -v head="# $$name:" 'index($$0, "# ") == 1 && $$0 ~ /: position/ \
	      { keep = index($$0, head) == 1 } keep' tests/positions/network-fixture.txt \
	      >$(BUILD)/train-$$name/kept.txt; \
	    fixtures="$$fixtures $(BUILD)/train-$$name/kept.txt"; continue; \
	  fi; \
	  /usr/bin/python3 tools/train --games $$games --rule $$rule --out strong/weights/$$name.lnn \
	    --epochs $(NET_EPOCHS) --threads $(NET_THREADS) --checkpoint $(BUILD)/train-$$name \
	    --features-tool $(BUILD)/tools/features/lumo-features \
	    --fixture $(BUILD)/train-$$name/fixture.txt $(if $(NET_RESTART),--restart); \
	  fixtures="$$fixtures $(BUILD)/train-$$name/fixture.txt"; \
	done; \
	if [ -n "$$fixtures" ]; then cat $$fixtures >tests/positions/network-fixture.txt; fi

clean:
	rm -rf build build-*
