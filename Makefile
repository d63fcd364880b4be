# The two commands of the README: `make run` and `make test`. Each installs what is missing,
# configures and builds first. `make bench` builds and runs the benchmarks; `make package` builds the
# Debian package.
BUILD ?= build
BENCH_BUILD ?= build-bench
DATA ?= $(CURDIR)/data
JOBS := $(shell nproc)

.PHONY: all deps configure build run test bench package clean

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

# The benchmarks build their files once under build-bench/ and keep them for the next run; they are
# built with the same optimisation as the program that `make run` starts.
bench: deps
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVASK_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@cd $(BENCH_BUILD) && ./bench/tovask_bench && ./bench/tovask_export_bench

# The Debian package of what `cmake --install` installs, written to $(BUILD)/tovask_<version>_<arch>.deb.
package: build
	@cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD) $(BENCH_BUILD)
