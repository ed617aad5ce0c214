# Front door for a fresh machine: `make run` builds and starts the engine, `make test` builds
# and runs every test (normal build, sanitizer builds). Both need the packages of .ci/install.
# `make windows` cross-builds the Windows engine into build-win/pbrain-lumo.exe.
JOBS ?= $(shell nproc)
BUILD ?= build

.PHONY: all build run test test-fast windows clean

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

windows:
	cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build-win -j $(JOBS) --target pbrain-lumo

clean:
	rm -rf build build-*
