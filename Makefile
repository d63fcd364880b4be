# The two commands of the README: `make run` and `make test`. Each installs what is missing,
# configures and builds first.
BUILD ?= build
DATA ?= $(CURDIR)/data
JOBS := $(shell nproc)

.PHONY: all deps configure build run test clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@mkdir -p "$(DATA)"
	@scripts/run-tovask "$(CURDIR)/$(BUILD)/tovask" "$(DATA)"

test: build
	@ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure


clean:
	rm -rf $(BUILD)
