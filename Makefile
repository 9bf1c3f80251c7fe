# Vorlune: the two commands of the README.
#   make demo   set up, build every format and the tools, install the plug-ins, run the main job
#   make test   set up, build, run every test
SHELL := /bin/bash
ROOT := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
BUILD ?= $(ROOT)/build/release
SAN_BUILD ?= $(ROOT)/build/sanitize
TSAN_BUILD ?= $(ROOT)/build/tsan
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
# Warnings in our sources are errors in CI.
WERROR ?= $(if $(CI),ON,OFF)

# Same cache hits whatever folder the repository is cloned into.
export CCACHE_BASEDIR := $(ROOT)
export CCACHE_NOHASHDIR := 1

.PHONY: setup configure build test sanitize tsan demo install package package-check clean format docs

setup:
	@bash $(ROOT)/scripts/setup

configure: setup
	@cmake -S $(ROOT) -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLUNE_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD) --parallel $(JOBS)

test: build
	@cd $(BUILD) && xvfb-run -a --server-args="-screen 0 1280x1024x24" \
		ctest --output-on-failure --timeout 900
	@$(MAKE) --no-print-directory package-check
	@$(MAKE) --no-print-directory sanitize
	@$(MAKE) --no-print-directory tsan

# The unit tests again under AddressSanitizer + UndefinedBehaviorSanitizer
# (clang), then the state fuzzer for FUZZ_SECONDS.
sanitize: setup
	@cmake -S $(ROOT) -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DVORLUNE_SANITIZE=address,undefined -DVORLUNE_FUZZ=ON -DVORLUNE_WERROR=$(WERROR) \
		-DVORLUNE_BUILD_HOST_TESTS=OFF -DVORLUNE_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(SAN_BUILD) --parallel $(JOBS) \
		--target vorlune_dsp_tests vorlune_plugin_tests vorlune_state_fuzz vorlune vorlune_cli_tests
	@cd $(SAN_BUILD) && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure --timeout 900
	@bash $(ROOT)/scripts/fuzz-state $(SAN_BUILD) $(FUZZ_SECONDS)

# The tests that run threads against each other, under ThreadSanitizer.
tsan: setup
	@cmake -S $(ROOT) -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORLUNE_SANITIZE=thread -DVORLUNE_WERROR=$(WERROR) \
		-DVORLUNE_BUILD_HOST_TESTS=OFF -DVORLUNE_BUILD_BENCH=OFF -DVORLUNE_BUILD_TOOLS=OFF >/dev/null
	@cmake --build $(TSAN_BUILD) --parallel $(JOBS) --target vorlune_plugin_tests
	@cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		ctest --output-on-failure --timeout 900 -R "Concurrency|StateRestore"

install: build
	@bash $(ROOT)/scripts/install "$(BUILD)"

demo: install
	@bash $(ROOT)/scripts/demo "$(BUILD)"

# The release build as a Debian package and a portable archive, in dist/.
package: build
	@bash $(ROOT)/scripts/package "$(BUILD)" "$(ROOT)/dist"

# The package and the archive checked by lintian and installed on clean
# Debian 12 and 13 systems (debootstrap; needs root, as set-up does).
package-check: package
	@lintian --fail-on error $(ROOT)/dist/vorlune_*_amd64.deb
	@bash $(ROOT)/tests/install/clean_systems.sh "$(BUILD)" "$(ROOT)/dist" \
		"$(BUILD)/tests/vorlune_host_tests_artefacts/Release/vorlune_host_tests"

# Rewrites our sources as .clang-format has them (make test checks it).
format: setup
	@bash $(ROOT)/scripts/format

# Redraws the engine diagram in docs/engine.md from the engine's topology.
docs: configure
	@cmake --build $(BUILD) --target vorlune_engine_diagram
	@$(BUILD)/vorlune_engine_diagram --write $(ROOT)/docs/engine.md

clean:
	rm -rf $(ROOT)/build $(ROOT)/dist
