# Thin wrapper over the CMake presets; see README.md.
HOST_PACKAGES := cmake make g++ libgtest-dev
DOS_PACKAGES := $(HOST_PACKAGES) binutils libc6-dev-i386 libunicorn-dev nasm dosbox
# The boot floppy, and the PCs its tests boot it on.
DOS_PACKAGES += mtools qemu-system-x86 seabios bochs bochs-term bochsbios vgabios
TEST_PACKAGES := $(DOS_PACKAGES) tmux clang-format clang-tidy
DOSBOX_RUN_DIR := build/dos/run-dos
PC_RUN_DIR := build/dos/run-pc

.PHONY: run run-dos floppy run-pc check host dos test-host test-dos test-sanitize lint screenshot bench bench-dos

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

test-dos: dos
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
	  tools/dosbox-window build/dos/ALPHAMSG.COM; \
	else \
	  tools/dosbox-run build/dos/ALPHAMSG.COM build/dos/tests/dos/SCRSAVE.COM $(DOSBOX_RUN_DIR) && \
	  build/dos/tests/dos/print_dos_screen $(DOSBOX_RUN_DIR); \
	fi

# build/dos/alphamsg.img: ALPHAMSG.COM on a floppy that boots without DOS.
floppy: dos

# The floppy booted in QEMU: in a window where there is a display (a key
# there ends it), otherwise headless, printing the emulated screen.
run-pc: floppy
	@if [ -n "$$DISPLAY" ]; then \
	  tools/install-deps qemu-system-gui && \
	  qemu-system-i386 -accel tcg -no-reboot -nic none -debugcon stdio -boot a \
	    -drive file=build/dos/alphamsg.img,format=raw,if=floppy,readonly=on; \
	else \
	  build/dos/tests/pc/run_pc build/dos/alphamsg.img $(PC_RUN_DIR) && \
	  build/dos/tests/dos/print_dos_screen $(PC_RUN_DIR); \
	fi

# A picture of the DOS image's screen in a DOSBox window, for the README.
screenshot: dos
	tools/install-deps xvfb x11-utils xdotool imagemagick
	tools/screenshot build/dos/ALPHAMSG.COM docs/alphamsg-dosbox.png

bench: host
	tools/install-deps hyperfine strace
	bench/host-bench build/host/alphamsg build/host/bench_floor

bench-dos: dos
	build/dos/tests/dos/dos_bench
