# SPDX-License-Identifier: MIT
# Thin wrapper over the CMake presets; see README.md.
MAKEFLAGS += --no-print-directory
PREFIX ?= /usr/local
PORT := 8000
# Compilers at once: a bare -j starts one for every file, which runs out
# of memory where several builds share a machine.
JOBS ?= $(shell nproc)

BUILD_PACKAGES := cmake make g++
# The image's entry is assembled by nasm; Open Watcom, which compiles the
# rest, is built from its source with the host's compiler where none is found.
DOS_BUILD_PACKAGES := $(BUILD_PACKAGES) gcc nasm xz-utils
FLOPPY_PACKAGES := nasm mtools
DOSBOX_PACKAGES := nasm dosbox
# The PCs the floppy's tests boot it on.
PC_PACKAGES := qemu-system-x86 seabios bochs bochs-term bochsbios vgabios
# unicorn and Capstone are found through pkg-config.
EMULATED_CPU_PACKAGES := libgtest-dev libunicorn-dev pkgconf
# The recorder disassembles with Capstone, names the image by its sha256
# (OpenSSL) and reads its command line with CLI11; its test measures the
# JSON gzipped (zlib).
TRACE_PACKAGES := $(EMULATED_CPU_PACKAGES) libcapstone-dev libssl-dev libcli11-dev zlib1g-dev
# The site's floppy is zipped by Python's zipfile (tools/fixed-zip).
WEB_PACKAGES := nodejs chromium python3
# The release: source archives by git, zips by Python's zipfile; its tests
# unpack them with Info-ZIP's unzip and build once more under a moved clock.
DIST_PACKAGES := git python3
DIST_TEST_PACKAGES := $(DIST_PACKAGES) unzip faketime
# The documentation's test reads the Markdown with markdown-it; the
# manual pages' test renders them with groff.
DOCS_TEST_PACKAGES := python3 python3-markdown-it groff-base
TEST_PACKAGES := $(DOS_BUILD_PACKAGES) $(FLOPPY_PACKAGES) $(DOSBOX_PACKAGES) $(PC_PACKAGES) \
	$(EMULATED_CPU_PACKAGES) $(TRACE_PACKAGES) $(WEB_PACKAGES) $(DIST_TEST_PACKAGES) $(DOCS_TEST_PACKAGES) strace tmux clang-format clang-tidy
DOSBOX_RUN_DIR := build/dos/run-dos
PC_RUN_DIR := build/dos/run-pc
# make check asks for every tool its tests need, so none is left out quietly.
TESTS_REQUIRED := -DALPHAMSG_REQUIRE_TESTS=ON
TESTS_OPTIONAL := -DALPHAMSG_REQUIRE_TESTS=OFF
# What the web page offers to download; it runs the ALPHAMSG.COM among them.
WEB_DOWNLOADS := build/dos/ALPHAMSG.COM build/dos/alphamsg.img
# Records the run of that ALPHAMSG.COM for the page's step view.
TRACE_RECORDER := build/dos/alphamsg-trace

.PHONY: run run-dos floppy run-pc check program dos host test-host test-dos test-sanitize lint \
	screenshot bench bench-dos install web demo bench-web dist trace help clean

# Every target above, in one screen.
define HELP
make TARGET, where TARGET is one of:
  run              build the terminal program and run it
  run-dos          run build/dos/ALPHAMSG.COM in DOSBox (a window, or headless)
  run-pc           boot build/dos/alphamsg.img in QEMU
  trace            the image's run (TRACE=instructions BIOS=real START_ROW=24)
  demo             serve the web page at http://127.0.0.1:8000/ (PORT=)
  check            install what the tests need, build everything, run every test
  test-host test-dos test-sanitize
                   one preset's build and tests, as make check runs them
  lint             formatting and clang-tidy over every source
  program host     the terminal program; with its tests
  dos floppy       ALPHAMSG.COM; with its boot floppy
  web dist         the site in build/web/; the release in build/dist/
  install          install under PREFIX (now $(PREFIX)), below DESTDIR if set
  bench bench-dos bench-web
                   benchmarks: the terminal program, the image, the page
  screenshot       take the README's pictures again
  clean            remove build/ (the toolchain and BIOS caches stay)
  help             this list
endef
export HELP

# Only the program: no test library, no test build.
run: program
	@./build/host/alphamsg

# The builds alone, each a recipe's lines: make program and make dos install
# their packages first; make install runs these with none installed.
define BUILD_PROGRAM
@cmake --preset host $(TESTS_OPTIONAL) >/dev/null
@cmake --build --preset host --target alphamsg
endef
define BUILD_DOS
@tools/open-watcom >/dev/null
cmake --preset dos $(TESTS_OPTIONAL) >/dev/null
cmake --build --preset dos -j $(JOBS)
endef

program:
	@tools/install-deps $(BUILD_PACKAGES)
	$(BUILD_PROGRAM)

help:
	@echo "$$HELP"

# Everything built, under build/; the caches of Open Watcom and of the BIOS
# outside the tree stay, as does web/node_modules, which npm installs.
clean:
	rm -rf build

# Packages first, alone: the builds and tests after it may run in parallel.
# Each step's output goes to a log under build/, shown where it fails; -k
# goes on past a failed suite, so that the last line counts every test.
check:
	@tools/install-deps $(TEST_PACKAGES)
	@rm -f build/*/tests.count
	@$(MAKE) -k test-host test-dos test-sanitize lint; made=$$?; \
	  tools/test-summary host dos host-sanitize && exit $$made

# The image alone needs only Open Watcom and nasm: tools/open-watcom finds
# the toolchain, or builds it once into a cache that outlives make clean.
dos:
	@tools/install-deps $(DOS_BUILD_PACKAGES)
	$(BUILD_DOS)

host:
	@tools/quietly build/logs/host.log sh -c 'cmake --preset host $(TESTS_REQUIRED) && cmake --build --preset host -j $(JOBS)'

# Each suite's build is quiet and its tests say one line; the logs of both
# lie under build/.
test-host: host
	@tools/run-tests host

# The release first: the web page test serves the site and the release's
# tests read the archives; making them makes the image, the toolchain found
# or built on the way. A tree with changes not committed is tested as it
# stands, its archives named -dirty.
test-dos:
	@tools/quietly build/logs/dist.log $(MAKE) dist ALLOW_DIRTY=1
	@tools/quietly build/logs/dos.log sh -c 'cmake --preset dos $(TESTS_REQUIRED) && cmake --build --preset dos -j $(JOBS)'
	@tools/run-tests dos

# The host tests again, built under AddressSanitizer and UBSan.
test-sanitize:
	@tools/quietly build/logs/host-sanitize.log \
	  sh -c 'cmake --preset host-sanitize $(TESTS_REQUIRED) && cmake --build --preset host-sanitize -j $(JOBS)'
	@tools/run-tests host-sanitize

# Formatting and clang-tidy over every source.
lint: host test-dos
	@tools/lint

# Both programs stripped, their manual pages, the README and the licence,
# and the DOS image and its floppy under share/alphamsg, below DESTDIR when
# it is set. Each build's part is held to its list by tests/install. It
# builds what is not built yet, but installs no package: what a build finds
# no tool for (the recorder, the floppy) it leaves out, as make check,
# make trace and make floppy install them.
install:
	$(BUILD_PROGRAM)
	@tools/source-date >/dev/null
	$(BUILD_DOS)
	DESTDIR="$(DESTDIR)" cmake --install build/host --prefix "$(PREFIX)" --strip
	DESTDIR="$(DESTDIR)" cmake --install build/dos --prefix "$(PREFIX)" --strip

# In a DOSBox window where there is a display; otherwise headless, printing
# the emulated screen.
run-dos:
	@tools/install-deps $(DOSBOX_PACKAGES)
	@$(MAKE) dos
	@if [ -n "$$DISPLAY" ]; then \
	  tools/dosbox-window build/dos/ALPHAMSG.COM; \
	else \
	  tools/dosbox-run build/dos/ALPHAMSG.COM build/dos/tests/dos/SCRSAVE.COM $(DOSBOX_RUN_DIR) && \
	  build/dos/tests/dos/print_dos_screen $(DOSBOX_RUN_DIR); \
	fi

# build/dos/alphamsg.img: ALPHAMSG.COM on a floppy that boots without DOS.
# Its files are dated by the last commit: a date FAT cannot keep stops it first.
floppy:
	@tools/source-date >/dev/null
	@tools/install-deps $(FLOPPY_PACKAGES)
	@$(MAKE) dos

# The floppy booted in QEMU: in a window where there is a display (a key
# there ends it), otherwise headless, printing the emulated screen.
run-pc:
	@tools/install-deps $(FLOPPY_PACKAGES) $(PC_PACKAGES) $(EMULATED_CPU_PACKAGES)
	@$(MAKE) dos
	@if [ -n "$$DISPLAY" ]; then \
	  tools/install-deps qemu-system-gui && \
	  qemu-system-i386 -accel tcg -no-reboot -nic none -debugcon stdio -boot a \
	    -drive file=build/dos/alphamsg.img,format=raw,if=floppy,readonly=on; \
	else \
	  build/dos/tests/pc/run_pc build/dos/alphamsg.img $(PC_RUN_DIR) && \
	  build/dos/tests/dos/print_dos_screen $(PC_RUN_DIR); \
	fi

# Pictures for the README: the DOS image's screen in a DOSBox window, and
# the web page after its run; each made small, since the release's source
# archives carry them.
screenshot: web
	tools/install-deps xvfb x11-utils xdotool imagemagick optipng chromium
	tools/screenshot build/dos/ALPHAMSG.COM docs/alphamsg-dosbox.png
	node web/screenshot.mjs build/web docs/alphamsg-web.png
	node web/screenshot_steps.mjs build/web docs/alphamsg-steps.png
	tools/small-png docs/alphamsg-dosbox.png docs/alphamsg-web.png docs/alphamsg-steps.png

bench: program
	@tools/install-deps hyperfine strace
	cmake --build --preset host --target bench_floor
	bench/host-bench build/host/alphamsg build/host/bench_floor

# With the real BIOS where tools/pc-bios finds or builds it (BIOS8088_SOURCE).
bench-dos:
	@tools/install-deps $(TRACE_PACKAGES)
	@$(MAKE) dos
	cmake --build --preset dos --target dos_bench trace_bench
	build/dos/dos_bench
	build/dos/trace_bench

# The image's run, recorded on the emulated 8086: a line per BIOS or DOS
# call, or with TRACE=instructions a line per instruction, then what each
# source line cost. BIOS=real runs it on the open 8088 BIOS (tools/pc-bios),
# or where there is none on the model BIOS, as tools/pc-bios's line says.
# START_ROW=24 starts the cursor on that row (0-24), below earlier lines, so
# that every line feed scrolls. TRACE, BIOS and START_ROW are read
# unexpanded and checked in make, never given to the shell: each is empty
# or a value it knows, or make stops.
START_ROWS := 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24
trace:
	@$(if $(filter-out _instructions,_$(value TRACE)),$(if $(value TRACE),$(error make trace: TRACE=instructions shows every instruction; '$(value TRACE)' is not known)))
	@$(if $(filter-out _model _careless _real,_$(value BIOS)),$(if $(value BIOS),$(error make trace: BIOS is model, careless or real; '$(value BIOS)' is not known)))
	@$(if $(filter-out $(addprefix _,$(START_ROWS)),_$(value START_ROW)),$(if $(value START_ROW),$(error make trace: START_ROW is a row from 0 to 24; '$(value START_ROW)' is not one)))
	@tools/install-deps $(TRACE_PACKAGES)
	@$(MAKE) dos >/dev/null
	@cmake --build --preset dos --target alphamsg-trace >/dev/null
	@build/dos/alphamsg-trace $(if $(value BIOS),--bios $(if $(filter real,$(value BIOS)),$$(tools/pc-bios --find >/dev/null && echo real || echo model),$(value BIOS))) \
	  $(if $(value TRACE),--instructions) $(if $(value START_ROW),--start-row $(value START_ROW)) \
	  build/dos/ALPHAMSG.COM

# The static site in build/web/: the page running ALPHAMSG.COM in js-dos.
# Its run needs the screen saver, which the DOSBox test's tools build, and
# its step view the recorder.
web: web/node_modules/.package-lock.json
	@tools/install-deps $(DOSBOX_PACKAGES) $(FLOPPY_PACKAGES) $(TRACE_PACKAGES)
	@$(MAKE) dos
	cmake --build --preset dos --target alphamsg-trace
	node web/build.mjs --out build/web --scrsave build/dos/tests/dos/SCRSAVE.COM --trace $(TRACE_RECORDER) $(WEB_DOWNLOADS)

# js-dos and the test driver, as web/package-lock.json pins them.
web/node_modules/.package-lock.json: web/package.json web/package-lock.json
	tools/install-deps nodejs
	command -v npm >/dev/null || tools/install-deps npm
	@node -e 'process.exit(+process.versions.node.split(".")[0] >= 20 ? 0 : 1)' || \
	  { echo "web: Node.js 20 or later is needed (the page's browser driver refuses older ones); this is $$(node --version)" >&2; exit 1; }
	cd web && npm ci --ignore-scripts

# build/dist/: the release's archives and SHA256SUMS, the same bytes from
# every build of the same commit. What it refuses (changes not committed,
# a date FAT cannot keep) or leaves out (the source archives, in a tree
# without git) it says before anything is built.
dist:
	@tools/install-deps $(DIST_PACKAGES)
	@release/make-dist --check
	@$(MAKE) web
	cmake --build --preset dos --target alphamsg_dist

# PORT is read unexpanded and checked in make, before anything is built,
# never given to the shell unless it is a port: one word of the digits 0
# to 9, no leading zero, at most 5 digits and at most 65535 (numbers of 5
# digits compare as text). Each test is non-empty when it holds.
port_digits = $(subst 0,0 ,$(subst 1,1 ,$(subst 2,2 ,$(subst 3,3 ,$(subst 4,4 ,$(subst 5,5 ,$(subst 6,6 ,$(subst 7,7 ,$(subst 8,8 ,$(subst 9,9 ,$1))))))))))
port_length = $(words $(call port_digits,$1))
port_only_digits = $(if $(filter-out 0 1 2 3 4 5 6 7 8 9,$(call port_digits,$1)),,yes)
port_at_most_65535 = $(filter 1 2 3 4,$(call port_length,$1))$(filter 65535,$(lastword $(sort 65535 $1)))
is_port = $(and $(filter 1,$(words $1)),$(call port_only_digits,$1),$(filter-out 0%,$1),$(filter 1 2 3 4 5,$(call port_length,$1)),$(call port_at_most_65535,$1))
ifneq ($(filter demo,$(MAKECMDGOALS)),)
$(if $(call is_port,$(value PORT)),,$(error make demo: PORT is a port from 1 to 65535; '$(value PORT)' is not))
endif
demo: web
	@node web/serve.mjs build/web $(value PORT)

bench-web: web
	tools/install-deps chromium
	node web/bench.mjs build/web
	node web/bench_steps.mjs build/web
	node web/bench_paint.mjs build/web
	node web/bench_why.mjs build/web
