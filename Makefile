# Quick start: `make run FILE=x.pdf` (or `make run`) and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
FILE ?=
# make install: where (PREFIX) and, for a package or a test, into which staging folder (DESTDIR).
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: deps configure build test asan-configure asan-build test-asan tsan-configure tsan-build test-tsan run clean fuzz fuzz-run install uninstall

# ccache: a clone in another folder reuses this one's cache (paths below the tree are hashed
# relative to it, the working folder not at all, so debug info may name the clone that filled the
# cache), and sources compiled with a precompiled header are cached too. The depend mode hashes
# the headers the compiler lists instead of running the preprocessor once more on every miss,
# which cost about as much as parsing a test source's headers a second time.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
export CCACHE_SLOPPINESS ?= pch_defines,time_macros
export CCACHE_DEPEND ?= 1
# The normal and sanitizer builds fill about 8 GB between them; ccache's 5 GB default emptied
# part of the cache during a single run.
export CCACHE_MAXSIZE ?= 20G
# Qt's resource compiler writes each file's modification time into its output; a fixed time
# keeps that output, and so the cache's entry for it, the same in every clone.
export QT_RCC_SOURCE_DATE_OVERRIDE ?= 1

# The text recognition engine's OpenMP spins a thread per core around every page, and the tests
# run many at once: each keeps to one thread (the helper program sets this for itself).
export OMP_THREAD_LIMIT ?= 1

DEPS_STAMP := $(BUILD)/.install-deps.stamp

# The package check takes seconds even when nothing is missing: it runs again only when the
# list changed since it last succeeded (or the build folder is new).
deps: $(DEPS_STAMP)

$(DEPS_STAMP): scripts/install-deps
	@bash scripts/install-deps
	@mkdir -p $(BUILD) && touch $@

# Configured once per build folder; after that the build re-runs CMake itself when a
# CMakeLists.txt changes.
configure: deps $(BUILD)/build.ninja

$(BUILD)/build.ninja: | $(DEPS_STAMP)
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan-configure: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFOLIVO_SANITIZE=ON -DFOLIVO_BENCH=OFF >/dev/null

asan-build: asan-configure
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: asan-build
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS)

# The tests that read one document on many threads, those of the network road's worker threads
# and cancel, and those of text recognition's workers and helper programs (label "threads"), under
# ThreadSanitizer; any report fails them. Not part of .ci/run. Qt and poppler are not built with
# ThreadSanitizer: Qt's raster engine converts large images in segments on its own thread pool,
# synchronised by futex-based semaphores the sanitizer cannot see, so the allocator and memmove
# calls made inside Qt on those pool threads are not checked (ignore_noninstrumented_modules).
# Every access our own code compiles is; a race wholly inside a Qt call was never visible to this
# build anyway. The helper programs the tests start (the recognition helper, its stand-in) are
# built with the sanitizer too, and a report of theirs would only reach their own standard error:
# every process writes its reports into one folder, and any file there fails the run. The tests
# run one to a process, as CTest runs them: Qt starts a program with a clone that shares the
# process's memory until the program runs, after which the sanitizer no longer sees the locks the
# starting thread takes, and a later test of the same process is reported for races on data it
# reads and writes under a lock (seen in a run of the whole platform_tests binary).
TSAN_REPORTS = $(abspath $(TSAN_BUILD))/tsan-reports

tsan-configure: deps
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLIVO_TSAN=ON >/dev/null

tsan-build: tsan-configure
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target engine_tests document_tests platform_tests evernote_tests import_tests ocr_tests

test-tsan: tsan-build
	@rm -rf $(TSAN_REPORTS) && mkdir -p $(TSAN_REPORTS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$(CURDIR)/tests/tsan.supp log_path=$(TSAN_REPORTS)/report" \
		ctest --output-on-failure -L threads; status=$$?; \
		for report in $(TSAN_REPORTS)/report.*; do [ -e "$$report" ] || continue; echo "== $$report"; cat "$$report"; status=1; done; \
		exit $$status

# Runs the program: with FILE, opened in its window; without, the welcome window and the open
# panel (`xvfb-run -a make run FILE=...` without a display).
run: build
	@if [ -z "$(FILE)" ]; then $(BUILD)/app/folivo; else $(BUILD)/app/folivo "$(FILE)"; fi

# The libFuzzer drivers (fuzz/CMakeLists.txt lists them), with the clang scripts/install-deps
# installs; only the libraries they link are built, none of the windows.
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLIVO_FUZZ=ON \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_drivers

# Each driver mutates its seeds for FUZZ_SECONDS, one driver a job. A crash, a leak, a sanitizer's
# report or an input that takes a minute fails its run, and the input is kept in
# build-fuzz/fuzz/runs/DRIVER/ (what the run found worth keeping too, for the next run to start
# from); a crash input belongs in the driver's seeds once fixed, for the regression drivers.
fuzz-run: fuzz
	cd $(FUZZ_BUILD) && FOLIVO_FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --output-on-failure -L '^fuzz$$' -j $(JOBS)

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# What install put there, named here rather than read from the build's manifest, so that it works
# after the build folder is gone.
uninstall:
	rm -rf "$(DESTDIR)$(PREFIX)/lib/folivo" "$(DESTDIR)$(PREFIX)/share/folivo"
	rm -f "$(DESTDIR)$(PREFIX)/bin/folivo" "$(DESTDIR)$(PREFIX)/bin/folivo-script" \
	  "$(DESTDIR)$(PREFIX)/share/applications/folivo.desktop" \
	  "$(DESTDIR)$(PREFIX)/share/icons/hicolor/scalable/apps/folivo.svg"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
