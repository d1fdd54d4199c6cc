# Thin wrapper over the CMake presets; see README.md.
BUILD_PACKAGES := cmake make g++ binutils
TEST_PACKAGES := $(BUILD_PACKAGES) libgtest-dev

.PHONY: run check deps host test-host

run: host
	./build/host/alphamsg

check: deps test-host

deps:
	tools/install-deps $(TEST_PACKAGES)

host:
	cmake --preset host >/dev/null
	cmake --build --preset host -j

test-host: host
	ctest --preset host
