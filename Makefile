# Vorlune: the two commands of the README.
#   make demo   set up, build every format and the tools, install the plug-ins, run the main job
#   make test   set up, build, run every test
SHELL := /bin/bash
ROOT := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
BUILD ?= $(ROOT)/build/release
JOBS ?= $(shell nproc)

# Same cache hits whatever folder the repository is cloned into.
export CCACHE_BASEDIR := $(ROOT)
export CCACHE_NOHASHDIR := 1

.PHONY: setup configure build test demo install clean

setup:
	@bash $(ROOT)/scripts/setup

configure: setup
	@cmake -S $(ROOT) -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) --parallel $(JOBS)

test: build
	@cd $(BUILD) && xvfb-run -a --server-args="-screen 0 1280x1024x24" \
		ctest --output-on-failure --timeout 900

install: build
	@bash $(ROOT)/scripts/install "$(BUILD)"

demo: install
	@bash $(ROOT)/scripts/demo "$(BUILD)"

clean:
	rm -rf $(ROOT)/build
