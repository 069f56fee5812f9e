# The two commands: `make run` and `make test`. Both set up a fresh Debian 12 machine first.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(CI),-DQW_WERROR=ON,)

.PHONY: all setup web native build run test bench clean

all: build

setup:
	@bash scripts/setup.sh

web:
	npm run --silent -w platform/services cloud -- init
	npm run build

native: web
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

build: setup native

run: build
	@bash scripts/run.sh

test: build
	@bash scripts/test.sh

bench: build
	@bash scripts/bench.sh

clean:
	rm -rf $(BUILD) dist
