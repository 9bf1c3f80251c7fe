# Vorlune: the two commands of the README.
#   make demo   set up, build every format and the tools, install the plug-ins, run the main job
#   make test   set up, build, run every test
SHELL := /bin/bash
ROOT := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
BUILD ?= $(ROOT)/build/release
SAN_BUILD ?= $(ROOT)/build/sanitize
TSAN_BUILD ?= $(ROOT)/build/tsan
# The arm64 build, made with Debian's cross compiler on this machine.
ARM64_BUILD ?= $(ROOT)/build/arm64
FUZZ_SECONDS ?= 30
JOBS ?= $(shell nproc)
# Warnings in our sources are errors in CI.
WERROR ?= $(if $(CI),ON,OFF)

# Same cache hits whatever folder the repository is cloned into.
export CCACHE_BASEDIR := $(ROOT)
export CCACHE_NOHASHDIR := 1

.PHONY: setup configure build setup-demo configure-demo build-demo build-arm64 test sanitize tsan demo install package package-check arm64-check clean format docs

setup:
	@bash $(ROOT)/scripts/setup

# One configuration of the release build folder; the demo and the tests differ
# only in which targets it holds.
CONFIGURE_RELEASE = cmake -S $(ROOT) -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLUNE_WERROR=$(WERROR)

configure: setup
	@$(CONFIGURE_RELEASE) \
		-DVORLUNE_BUILD_TESTS=ON -DVORLUNE_BUILD_HOST_TESTS=ON -DVORLUNE_BUILD_BENCH=ON -DVORLUNE_BUILD_LV2_RENDER=ON >/dev/null

build: configure
	@cmake --build $(BUILD) --parallel $(JOBS)

# The demo's own set-up and build: the plug-ins, the app and the tool only
# (the same build folder; `make test` adds the tests to it).
setup-demo:
	@bash $(ROOT)/scripts/setup demo

configure-demo: setup-demo
	@$(CONFIGURE_RELEASE) \
		-DVORLUNE_BUILD_TESTS=OFF -DVORLUNE_BUILD_HOST_TESTS=OFF -DVORLUNE_BUILD_BENCH=OFF -DVORLUNE_BUILD_LV2_RENDER=OFF >/dev/null

build-demo: configure-demo
	@cmake --build $(BUILD) --parallel $(JOBS)

test: build
	@cd $(BUILD) && xvfb-run -a --server-args="-screen 0 1280x1024x24" \
		ctest --output-on-failure --timeout 900
	@$(MAKE) --no-print-directory package-check
	@$(MAKE) --no-print-directory arm64-check
	@$(MAKE) --no-print-directory sanitize
	@$(MAKE) --no-print-directory tsan

# The unit tests again under AddressSanitizer + UndefinedBehaviorSanitizer
# (clang), then every fuzz target for FUZZ_SECONDS each.
sanitize: setup
	@cmake -S $(ROOT) -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DVORLUNE_SANITIZE=address,undefined -DVORLUNE_FUZZ=ON -DVORLUNE_WERROR=$(WERROR) \
		-DVORLUNE_BUILD_HOST_TESTS=OFF -DVORLUNE_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(SAN_BUILD) --parallel $(JOBS) \
		--target vorlune_dsp_tests vorlune_plugin_tests vorlune_state_fuzz vorlune_lv2_text_fuzz vorlune_clap_stream_fuzz \
		vorlune_settings_fuzz vorlune_audio_file_fuzz vorlune vorlune_cli_tests
	@cd $(SAN_BUILD) && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure --timeout 900
	@bash $(ROOT)/scripts/fuzz $(SAN_BUILD) $(FUZZ_SECONDS)

# The tests that run threads against each other, under ThreadSanitizer.
tsan: setup
	@cmake -S $(ROOT) -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORLUNE_SANITIZE=thread -DVORLUNE_WERROR=$(WERROR) \
		-DVORLUNE_BUILD_HOST_TESTS=OFF -DVORLUNE_BUILD_BENCH=OFF -DVORLUNE_BUILD_TOOLS=OFF >/dev/null
	@cmake --build $(TSAN_BUILD) --parallel $(JOBS) --target vorlune_plugin_tests
	@cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		ctest --output-on-failure --timeout 900 -R "Concurrency|StateRestore"

install: build-demo
	@bash $(ROOT)/scripts/install "$(BUILD)"

demo: install
	@bash $(ROOT)/scripts/demo "$(BUILD)"

# The shipped binaries for arm64 (and the LV2 render program that checks
# them), cross-built from the same sources. JUCE's helpers that write the
# LV2 and VST3 descriptions run under qemu-aarch64.
build-arm64: setup
	@cmake -S $(ROOT) -B $(ARM64_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLUNE_WERROR=$(WERROR) \
		-DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/toolchains/aarch64-linux-gnu.cmake \
		-DVORLUNE_BUILD_TESTS=OFF -DVORLUNE_BUILD_HOST_TESTS=OFF -DVORLUNE_BUILD_BENCH=OFF >/dev/null
	@CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) cmake --build $(ARM64_BUILD) --parallel $(JOBS) \
		--target Vorlune_LV2 Vorlune_LV2_bundle Vorlune_VST3 Vorlune_VST3_presets Vorlune_CLAP Vorlune_Standalone vorlune vorlune_lv2_render \
		vorlune_clap_render

# The release builds as Debian packages and portable archives, in dist/: one
# of each for x86-64 and for arm64.
package: build build-arm64
	@bash $(ROOT)/scripts/package "$(BUILD)" "$(ROOT)/dist"
	@bash $(ROOT)/scripts/package "$(ARM64_BUILD)" "$(ROOT)/dist"

# The packages and the archives checked by lintian and installed on clean
# Debian 12 and 13 systems of both architectures (debootstrap; needs root, as
# set-up does; the arm64 systems run under qemu).
package-check: package
	@lintian --fail-on error $(ROOT)/dist/vorlune_*_amd64.deb $(ROOT)/dist/vorlune_*_arm64.deb
	@bash $(ROOT)/tests/install/clean_systems.sh "$(BUILD)" "$(ROOT)/dist" \
		"$(BUILD)/tests/vorlune_host_tests_artefacts/Release/vorlune_host_tests"
	@bash $(ROOT)/tests/install/clean_systems.sh "$(ARM64_BUILD)" "$(ROOT)/dist" \
		"$(ARM64_BUILD)/tests/vorlune_lv2_render" "$(BUILD)"

# The arm64 binaries under qemu-aarch64: what they need at run time, what the
# plug-ins export, and the same samples as the x86-64 build's.
arm64-check: build build-arm64
	@bash $(ROOT)/tests/host/runtime_libraries.sh $(ARM64_BUILD)/Vorlune_artefacts/Release/LV2/Vorlune.lv2/libVorlune.so \
		$(ARM64_BUILD)/Vorlune_artefacts/Release/VST3/Vorlune.vst3/Contents/aarch64-linux/Vorlune.so \
		$(ARM64_BUILD)/Vorlune_artefacts/Release/CLAP/Vorlune.clap \
		$(ARM64_BUILD)/Vorlune_artefacts/Release/Standalone/Vorlune $(ARM64_BUILD)/vorlune
	@bash $(ROOT)/tests/host/exported_symbols.sh $(ARM64_BUILD)/Vorlune_artefacts/Release/LV2/Vorlune.lv2/libVorlune.so \
		$(ARM64_BUILD)/Vorlune_artefacts/Release/VST3/Vorlune.vst3/Contents/aarch64-linux/Vorlune.so \
		$(ARM64_BUILD)/Vorlune_artefacts/Release/CLAP/Vorlune.clap
	@bash $(ROOT)/tests/tools/same_samples.sh $(BUILD) $(ARM64_BUILD)

# Rewrites our sources as .clang-format has them (make test checks it).
format: setup
	@bash $(ROOT)/scripts/format

# Redraws the engine diagram in docs/engine.md from the engine's topology.
docs: configure
	@cmake --build $(BUILD) --target vorlune_engine_diagram
	@$(BUILD)/vorlune_engine_diagram --write $(ROOT)/docs/engine.md

clean:
	rm -rf $(ROOT)/build $(ROOT)/dist
