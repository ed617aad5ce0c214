# Front door for a fresh machine: `make run` builds and starts the engine, `make test` builds
# and runs every test (normal build, sanitizer builds). Both need the packages of .ci/install.
JOBS ?= $(shell nproc)
BUILD ?= build

.PHONY: all build run test test-fast clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@exec ./$(BUILD)/pbrain-lumo

test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test:
	./tools/run-tests

clean:
	rm -rf build build-*
