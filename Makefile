# Thin driver over CMake. The program is always build/quandrix.
BUILD      := build
SANITIZE   := $(BUILD)/sanitize
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
DEMO       := $(BUILD)/demo

.PHONY: all configure play test unit sanitize bench deps clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure: $(BUILD)/CMakeCache.txt

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD)

# A local visit in the demo game directory, made from share/quandrix on first use.
# Files already there are never overwritten, so the sysop's changes survive.
play: all
	tools/make-demo $(DEMO)
	cd $(DEMO) && ../quandrix LOCAL

# Installs what the build and tests need (Debian packages, only when missing), builds,
# runs every test, then runs the unit tests again under ASan and UBSan.
test: deps all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) sanitize

sanitize: deps
	cmake -S . -B $(SANITIZE) -DQUANDRIX_SANITIZE=ON
	cmake --build $(SANITIZE) -j $(JOBS)
	ctest --test-dir $(SANITIZE) --output-on-failure -j $(JOBS) -L unit

# Measurements: start-up to ANSI detected, CPU used while the door waits for a key.
bench: deps all
	cmake --build $(BUILD) --target bench

deps:
	tools/install-deps

clean:
	rm -rf $(BUILD)
