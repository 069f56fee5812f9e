# The two commands: `make run` and `make test`. Both set up a fresh Debian 12 machine first.
# `make run` sets up and builds only what the program and the local cloud need; `make test` everything.
# Build steps are quiet: each writes its output to $(BUILD)/logs and shows it only when it fails
# (V=1 shows everything).
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(CI),-DQW_WERROR=ON,)
CLOUD_DIR := $(or $(QW_CLOUD_DIR),$(CURDIR)/.local-cloud)
# the build values the embedded web app was built with, checked by scripts/run.sh
BUILT_VALUES := $(BUILD)/app-build-values.env
V ?= 0
# scripts/setup.sh puts a newer Node here when the machine's is too old for the tool chain
export PATH := $(CURDIR)/.tools/node/bin:$(PATH)

# $(call step,label,log name,command)
ifeq ($(V),1)
step = $(3)
else
step = @mkdir -p $(BUILD)/logs; echo "$(1)"; \
	if ! ( $(3) ) >$(BUILD)/logs/$(2).log 2>&1; then \
	  if [ -n "$(CI)" ]; then cat $(BUILD)/logs/$(2).log; else tail -n 80 $(BUILD)/logs/$(2).log; fi; \
	  echo "make: $(1) failed (whole output: $(BUILD)/logs/$(2).log)" >&2; exit 1; \
	fi
endif

.PHONY: all setup setup-run not-root web configure app native build run test bench clean install uninstall

all: build

# everything the build and the tests need; setup-run only what the program and the local cloud need
setup:
	@bash scripts/setup.sh test

setup-run:
	@bash scripts/setup.sh run

# the desktop app and the local cloud do not run as root; checked before anything is built
not-root:
	@bash scripts/run.sh --check-user

web:
	$(call step,local cloud,cloud-build,npm run --silent -w platform/services build)
	$(call step,build values of the local cloud,cloud-init,timeout -k 10 600 npm run --silent -w platform/services cloud -- init)
	$(call step,web app,web,QW_ENV_FILE=$(CLOUD_DIR)/app.env npm run build)

configure:
	$(call step,configure,configure,cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DQW_CLOUD_DIR=$(CLOUD_DIR))

# the program alone
app: web configure
	$(call step,program,app,cmake --build $(BUILD) -j$(JOBS) --target quendelworth-notes)
	@cp $(CLOUD_DIR)/app.env $(BUILT_VALUES)

# every target: the program, its tests and benchmarks
native: web configure
	$(call step,program and tests,native,cmake --build $(BUILD) -j$(JOBS))
	@cp $(CLOUD_DIR)/app.env $(BUILT_VALUES)

build: setup native

run: not-root setup-run app
	@bash scripts/run.sh

test: build
	@bash scripts/test.sh

bench: build
	@bash scripts/bench.sh

# The program with its launcher, icons and metainfo: under ~/.local for a user, /usr/local as root;
# DESTDIR stages the files for a package.
PREFIX ?= $(if $(filter 0,$(shell id -u)),/usr/local,$(HOME)/.local)

install: setup-run app
	$(call step,install into $(DESTDIR)$(PREFIX),install,bash packaging/install.sh $(BUILD) "$(PREFIX)")

uninstall:
	@bash packaging/uninstall.sh "$(PREFIX)"

clean:
	rm -rf $(BUILD) dist
