# SPDX-License-Identifier: GPL-3.0-or-later
# The two commands of the README: `make run` and `make test`. Each installs what is missing,
# configures and builds first. `make bench` builds and runs the benchmarks; `make package` builds the
# Debian package; `make check` runs the suite under the sanitizers, then each fuzz target briefly;
# `make fuzz SECONDS=N` runs each fuzz target N seconds. `make server` starts a PostgreSQL server of the
# user's own and data folders on it for its owner, a clerk and a reader; `make server-stop` stops it.
# `make package-test` installs the package on a clean Debian 12 and starts it there.
BUILD ?= build
BENCH_BUILD ?= build-bench
CHECK_BUILD ?= build-check
FUZZ_BUILD ?= build-fuzz
DATA ?= $(CURDIR)/data
JOBS := $(shell nproc)

SERVER ?= $(BUILD)/server
SERVER_DATA ?= data-server

.PHONY: all deps configure build run test check format fuzz fuzz-build crash-soak bench package package-test server \
	server-stop clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-tovask "$(CURDIR)/$(BUILD)/tovask" "$(DATA)"

test: build
	@ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

# Every C++ file as clang-format lays it out (.clang-format).
format: deps
	@scripts/format

# First every C++ file as `make format` lays it out. Then the whole suite built with AddressSanitizer (leaks
# included) and UndefinedBehaviorSanitizer in a folder of its own; it fails on a failing test and on any
# report, in the tests or in the processes they start. Then every fuzz target for a few seconds, side by side.
CHECK_FUZZ_SECONDS ?= 15
SANITIZERS = ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:strict_init_order=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

check: fuzz-build
	@scripts/format --check
	@cmake -S . -B $(CHECK_BUILD) -G Ninja -DTOVASK_SANITIZE=ON >/dev/null
	@cmake --build $(CHECK_BUILD) -j $(JOBS)
	@$(SANITIZERS) ctest --test-dir $(CHECK_BUILD) -j $(JOBS) --output-on-failure; status=$$?; \
		scripts/sanitizer-reports $(CHECK_BUILD)/Testing/Temporary/LastTest.log && exit $$status
	@scripts/fuzz $(FUZZ_BUILD) $(CHECK_FUZZ_SECONDS)

# libFuzzer targets, built with clang, for the readers of what people type and of the window definitions
# (pictures, date entry, list formats), for damaged record files through the storage's open and check, and
# for the CSV writer and reader. Each runs SECONDS seconds; what they find is in build-fuzz/findings/.
SECONDS ?= 60
fuzz: fuzz-build
	@scripts/fuzz $(FUZZ_BUILD) $(SECONDS)

fuzz-build: deps
	@cmake -S tests/fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

# The crash test of the suite for as many cycles as asked: a station writing the files is killed, or every
# fifth time loses its power, CYCLES times, and every commit it and the long-lived station were told of is
# checked against their ledgers.
CYCLES ?= 1000
crash-soak: build
	@TOVASK_CRASH_CYCLES=$(CYCLES) $(BUILD)/tests/tovask_data_tests --gtest_filter='CrashTest.*'

# The benchmarks build their files once under build-bench/ and keep them for the next run; they are
# built with the same optimisation as the program that `make run` starts. The server's cluster is
# stopped again after its rows; the last rows are the feel through a real X server.
bench: deps
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVASK_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@cd $(BENCH_BUILD) && ./bench/tovask_bench && ./bench/tovask_export_bench && ./bench/tovask_import_bench && \
		{ ./bench/tovask_server_bench $(CURDIR)/scripts/pg-cluster && \
		./bench/tovask_filter_bench $(CURDIR)/scripts/pg-cluster && \
		./bench/tovask_find_bench $(CURDIR)/scripts/pg-cluster && \
		./bench/tovask_chart_bench $(CURDIR)/scripts/pg-cluster; status=$$?; \
		$(CURDIR)/scripts/pg-cluster stop $$PWD/server >/dev/null 2>&1; exit $$status; }
	@cd $(BENCH_BUILD) && $(CURDIR)/bench/xfeel bench/tovask_xfeel $$PWD/tovask $$PWD/bench-1000 $$PWD/bench-1000000

# A throwaway PostgreSQL cluster under $(SERVER), reached only through its socket there, with a database
# "tovask" kept as an office keeps its log: the login tovask_owner (no superuser) owns it and makes and
# repairs the files, tovask_clerk reads and writes them, tovask_reader only reads them. A data folder for
# each names the database as that login: $(SERVER_DATA) the owner's, $(SERVER_DATA)-clerk, $(SERVER_DATA)-reader.
# It keeps its data until `make clean`.
server: deps
	@scripts/pg-cluster start $(SERVER)
	@scripts/pg-cluster office $(SERVER) tovask
	@mkdir -p $(SERVER_DATA) $(SERVER_DATA)-clerk $(SERVER_DATA)-reader
	@scripts/pg-cluster conninfo $(SERVER) tovask tovask_owner >$(SERVER_DATA)/tovask.conninfo
	@scripts/pg-cluster conninfo $(SERVER) tovask tovask_clerk >$(SERVER_DATA)-clerk/tovask.conninfo
	@scripts/pg-cluster conninfo $(SERVER) tovask tovask_reader >$(SERVER_DATA)-reader/tovask.conninfo
	@echo "PostgreSQL runs in $(SERVER), its database tovask owned by the login tovask_owner."
	@echo "Start Tovask as the owner first: its first start makes the tables."
	@echo "    make run DATA=$(SERVER_DATA)           # tovask_owner: makes and repairs the files"
	@echo "    make run DATA=$(SERVER_DATA)-clerk     # tovask_clerk: reads and writes"
	@echo "    make run DATA=$(SERVER_DATA)-reader    # tovask_reader: only reads"
	@echo "Each in a terminal of its own. Stop the server with: make server-stop"

server-stop:
	@scripts/pg-cluster stop $(SERVER)

# The Debian package of what `cmake --install` installs, written to $(BUILD)/tovask_<version>_<arch>.deb.
package: build
	@cmake --build $(BUILD) --target package

# The package installed with --no-install-recommends on a minimal Debian 12 debootstrapped under
# $(BUILD)/package-test/ (kept there as a tarball with the packages it downloaded, for the next run), its
# manual page shown, the program started by its launcher as an ordinary user on a virtual display and
# its frame found there. Needs root and Debian's archive.
package-test: package
	@scripts/package-test $(BUILD)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(CHECK_BUILD) $(FUZZ_BUILD)
