# Thin wrapper over the CMake presets; see README.md.
HOST_PACKAGES := cmake make g++ libgtest-dev
DOS_PACKAGES := $(HOST_PACKAGES) binutils libc6-dev-i386 libunicorn-dev nasm dosbox
WEB_PACKAGES := nodejs chromium
TEST_PACKAGES := $(DOS_PACKAGES) tmux clang-format clang-tidy $(WEB_PACKAGES)
DOSBOX_RUN_DIR := build/dos/run-dos
# What the web page offers to download; it runs the ALPHAMSG.COM among them.
WEB_DOWNLOADS := build/dos/ALPHAMSG.COM $(wildcard build/dos/alphamsg.img)
PORT := 8000

.PHONY: run run-dos check host dos test-host test-dos test-sanitize lint screenshot bench bench-dos web demo bench-web

run: host
	./build/host/alphamsg

# Packages first, alone: the builds and tests after it may run in parallel.
check:
	tools/install-deps $(TEST_PACKAGES)
	$(MAKE) test-host test-dos test-sanitize lint

host:
	tools/install-deps $(HOST_PACKAGES)
	cmake --preset host >/dev/null
	cmake --build --preset host -j

dos:
	tools/install-deps $(DOS_PACKAGES)
	cmake --preset dos >/dev/null
	cmake --build --preset dos -j

test-host: host
	ctest --preset host

# Configured again: the web page test is registered once web/node_modules exists.
test-dos: dos web
	cmake --preset dos >/dev/null
	ctest --preset dos

# The host tests again, built under AddressSanitizer and UBSan.
test-sanitize:
	tools/install-deps $(HOST_PACKAGES)
	cmake --preset host-sanitize >/dev/null
	cmake --build --preset host-sanitize -j
	ctest --preset host-sanitize

# Formatting and clang-tidy over every source.
lint: host dos
	tools/install-deps clang-format clang-tidy
	tools/lint

# In a DOSBox window where there is a display; otherwise headless, printing
# the emulated screen.
run-dos: dos
	@if [ -n "$$DISPLAY" ]; then \
	  dosbox build/dos/ALPHAMSG.COM; \
	else \
	  tools/dosbox-run build/dos/ALPHAMSG.COM build/dos/tests/dos/SCRSAVE.COM $(DOSBOX_RUN_DIR) && \
	  build/dos/tests/dos/print_dos_screen $(DOSBOX_RUN_DIR); \
	fi

# Pictures for the README: the DOS image's screen in a DOSBox window, and
# the web page after its run.
screenshot: dos web
	tools/install-deps xvfb x11-utils xdotool imagemagick chromium
	tools/screenshot build/dos/ALPHAMSG.COM docs/alphamsg-dosbox.png
	node web/screenshot.mjs build/web docs/alphamsg-web.png

bench: host
	tools/install-deps hyperfine strace
	bench/host-bench build/host/alphamsg build/host/bench_floor

bench-dos: dos
	build/dos/tests/dos/dos_bench

# The static site in build/web/: the page running ALPHAMSG.COM in js-dos.
web: dos web/node_modules/.package-lock.json
	node web/build.mjs --out build/web --scrsave build/dos/tests/dos/SCRSAVE.COM $(WEB_DOWNLOADS)

# js-dos and the test driver, as web/package-lock.json pins them.
web/node_modules/.package-lock.json: web/package.json web/package-lock.json
	tools/install-deps nodejs
	command -v npm >/dev/null || tools/install-deps npm
	cd web && npm ci --ignore-scripts

demo: web
	@node web/serve.mjs build/web $(PORT)

bench-web: web
	tools/install-deps chromium
	node web/bench.mjs build/web
