# Thin driver over CMake. The program is always build/quandrix.
BUILD      := build
SANITIZE   := $(BUILD)/sanitize
FUZZ       := $(BUILD)/fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
DEMO       := $(BUILD)/demo

# Whether the build has the tests: AUTO (when their packages are installed), ON or OFF.
# `make test` always asks for ON. CONFIGURE_FLAGS are more arguments for CMake.
TESTS      ?= AUTO
CONFIGURE_FLAGS ?=

# Where `make install` puts the program: PREFIX, under DESTDIR when that is set (for
# staging: make install DESTDIR=/tmp/stage).
PREFIX     ?= /usr/local
DESTDIR    ?=

.PHONY: all configure play serve test unit sanitize bench stress fuzz deps build-deps serve-deps deb-deps bare-deps bare-test clean screens install deb format

all: configure
	cmake --build $(BUILD) -j $(JOBS)

# Configured means the build files were generated: CMake writes cmake_install.cmake only
# at the end of a configure that succeeded, whereas a failed one leaves CMakeCache.txt
# behind, and a make that trusted it would never configure again.
configure: $(BUILD)/cmake_install.cmake

$(BUILD)/cmake_install.cmake:
	cmake -S . -B $(BUILD) -DQUANDRIX_TESTS=$(TESTS) $(CONFIGURE_FLAGS)

# A local visit in the demo game directory, made from share/quandrix on first use.
# Files already there are never overwritten, so the sysop's changes survive. Needs only
# the packages that build the program: without the test packages the tests are left out.
play: build-deps all
	tools/make-demo $(DEMO)
	cd $(DEMO) && ../quandrix LOCAL

# The telnet, SSH and web doors of the demo game directory on 127.0.0.1 (SERVE_TELNET,
# SERVE_SSH and SERVE_WEB choose the ports), until Ctrl-C. Needs the packages that build
# the program and those of the doors (openssh-server, console-data's PC font).
serve: serve-deps all
	tools/make-demo $(DEMO)
	tools/serve $(BUILD) $(DEMO) $(BUILD)/serve

# Installs what the build and tests need (Debian packages, only when missing), checks
# that the sources are formatted as .clang-format says, builds with the tests required,
# runs every test, then runs the unit tests and the direct service's end-to-end tests again
# under ASan and UBSan.
test: deps
	tools/check-format
	cmake -S . -B $(BUILD) -DQUANDRIX_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) sanitize
	@if command -v clang++ >/dev/null 2>&1; then $(MAKE) fuzz FUZZ_SECONDS=5; \
	else echo "clang++ not installed: the short fuzz run is skipped"; fi

sanitize: deps
	cmake -S . -B $(SANITIZE) -DQUANDRIX_SANITIZE=ON -DQUANDRIX_TESTS=ON
	cmake --build $(SANITIZE) -j $(JOBS)
	ctest --test-dir $(SANITIZE) --output-on-failure -j $(JOBS) -L unit
	ctest --test-dir $(SANITIZE) --output-on-failure -j $(JOBS) -R '^ServiceE2eTest\.'

# Measurements of the built game, printed as one table beside their floors and goals
# (doc/performance.md): a scripted visit, start-up, idle nodes, memory, a contended run.
bench: deps
	cmake -S . -B $(BUILD) -DQUANDRIX_TESTS=ON
	cmake --build $(BUILD) --target bench

# The long stress and fault runs: every save stopped at each write, 1,000 hangups at
# random moments, floods and a caller who never reads, waited out to the line's own
# limits. (`make test` runs the short form with the other tests.) QUANDRIX_STRESS_SEED=n
# repeats a run whose seed a failure printed.
stress: deps
	cmake -S . -B $(BUILD) -DQUANDRIX_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	QUANDRIX_STRESS=full ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L stress

# Each fuzz target runs for FUZZ_SECONDS from its committed seeds (tests/fuzz/corpus); a
# target that finds a fault fails the run, and the input that caused it is named.
fuzz: deps
	CXX=clang++ cmake -S . -B $(FUZZ) -DQUANDRIX_FUZZ=ON -DQUANDRIX_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ) -j $(JOBS)
	tools/run-fuzzers $(FUZZ)/tests/fuzz $(FUZZ_SECONDS)

# Rebuilds the screen files share/quandrix/qd*.dat from their sources in share/screens.
screens: configure
	cmake --build $(BUILD) --target screens

# Builds the program alone (not the tests) and installs it with its man page and the
# template game directory: $(PREFIX)/bin/quandrix, share/man/man6/quandrix.6,
# share/quandrix/. Installing again replaces those files; game directories are never
# touched.
#
# Run as root on a checkout that is another user's, it builds nothing where nothing was
# built yet: a build/ made by root would be root's, and the user's next make would fail
# on it. So that user builds first (make), then runs sudo make install.
install:
	@if [ "$$(id -u)" -eq 0 ] && [ ! -e "$(BUILD)" ] && [ "$$(stat -c %u .)" -ne 0 ]; then \
	    echo "make install: $(BUILD)/ does not exist yet, and this checkout is $$(stat -c %U .)'s:" \
	         "as root, make install would build it, and $(BUILD)/ would then be root's, which" \
	         "$$(stat -c %U .)'s next make cannot write. Build first as $$(stat -c %U .) (make)," \
	         "then run sudo make install." >&2; \
	    exit 1; \
	fi
	$(MAKE) --no-print-directory configure
	cmake --build $(BUILD) -j $(JOBS) --target quandrix quandrix-node
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package of the same files under /usr, in $(BUILD)/packages.
deb: deb-deps configure
	cmake --build $(BUILD) -j $(JOBS) --target quandrix quandrix-node
	cpack --config $(BUILD)/CPackConfig.cmake -B "$(abspath $(BUILD))/packages"
	@ls "$(abspath $(BUILD))"/packages/*.deb

# The package on a bare Debian 12: a minbase tree made by debootstrap (once, in
# $(BUILD)/bare/base; each run copies it afresh), where dpkg -i and apt-get -f install put
# the package and its dependencies in, and the programs then run. Needs root and the
# Debian mirror (debootstrap's default, or MIRROR=...), so `make test` leaves it out.
bare-test: bare-deps deb
	tests/bare/bare_test.sh "$$(ls $(BUILD)/packages/quandrix_*.deb | head -n 1)" \
	    $(BUILD)/bare/base $(BUILD)/bare/run

# Formats the C++ sources as .clang-format says (make test checks that they are).
format:
	tools/check-format --fix

deps:
	tools/install-deps

build-deps:
	tools/install-deps --build

serve-deps:
	tools/install-deps --serve

deb-deps:
	tools/install-deps --deb

bare-deps:
	tools/install-deps --bare

clean:
	rm -rf $(BUILD)
