# The two commands of a new machine: `make run` and `make test`. Everything else is a step of theirs.
SHELL := /bin/bash
CMAKE_BUILD := cmake-build
JOBS ?= $(shell nproc)
# Tests run on a virtual screen inside their own session bus.
HEADLESS := NO_AT_BRIDGE=1 dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24"

.PHONY: run test setup ui host package test-cpp test-ui test-e2e test-package check bench clean fuzz

run: host
	./out/quor-tolvane

test: package
	npm run check
	$(MAKE) test-cpp test-ui test-e2e test-package

setup:
	./tools/setup.sh

ui: setup
	npm run build

host: ui
	cmake -S . -B $(CMAKE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(CMAKE_BUILD) -j $(JOBS)

# The Debian package out/quor-tolvane_<version>_amd64.deb, made by CPack.
package: host
	cmake --build $(CMAKE_BUILD) --target package

test-cpp:
	$(HEADLESS) ctest --test-dir $(CMAKE_BUILD) --output-on-failure -j $(JOBS)

test-ui:
	npx vitest run

test-e2e:
	$(HEADLESS) npx vitest run --config tests/e2e/vitest.config.ts

test-package:
	$(HEADLESS) npx vitest run --config tests/package/vitest.config.ts

bench: host
	$(HEADLESS) bash bench/run.sh

# The command handler under libFuzzer for FUZZ_SECONDS; not part of `make test`. Needs clang.
FUZZ_SECONDS ?= 60
fuzz:
	./tools/setup.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B cmake-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUOR_BUILD_TESTS=OFF -DQUOR_FUZZ=ON >/dev/null
	cmake --build cmake-fuzz --target quor-fuzz -j $(JOBS)
	bash tests/fuzz/run.sh cmake-fuzz/quor-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(CMAKE_BUILD) cmake-fuzz out build .svelte-kit
