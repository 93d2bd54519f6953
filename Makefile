# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
# CI treats warnings as errors.
WERROR ?= $(if $(CI),ON,OFF)

.PHONY: run test build deps asan package clean

deps:
	@scripts/deps.sh test

# Everything: the programs, the tests and the measurements.
build: deps
	cmake -S . -B $(BUILD) -DKINETRA_WERROR=$(WERROR) -DKINETRA_BUILD_TESTS=ON -DKINETRA_BUILD_PERF=ON
	cmake --build $(BUILD) -j $(JOBS)

# The programs alone, with what they need: no test tools, no tests built before the window.
run:
	@scripts/deps.sh run
	cmake -S . -B $(BUILD) -DKINETRA_WERROR=$(WERROR) -DKINETRA_BUILD_TESTS=OFF -DKINETRA_BUILD_PERF=OFF
	cmake --build $(BUILD) -j $(JOBS)
	BUILD=$(BUILD) scripts/run.sh $(ARGS)

# The tests' temporary folder is a fresh one of this run's own: nothing of theirs meets another
# suite's, and whatever one leaves there is named and fails the run. It is made in the system's
# temporary folder, not in the build tree: the sockets the tests' servers bind in it (Wayland's,
# the accessibility bus's) may have paths of 107 bytes at most, which a deep checkout passes.
# Others may pass through it, not write in it: some tests run a program as another user.
define run_tests
	@tmp=$$(mktemp -d "$${TMPDIR:-/tmp}/kinetra-tests.XXXXXX") && chmod 0755 "$$tmp" && \
	trap 'rm -rf "$$tmp"' EXIT && trap 'exit 130' INT TERM && \
	echo "cd $(1) && TMPDIR=$$tmp $(2) ctest --output-on-failure -j $(JOBS)" && \
	cd $(1) && status=0 && { TMPDIR=$$tmp $(2) ctest --output-on-failure -j $(JOBS) || status=$$?; } && \
	left=$$(ls -A "$$tmp") && \
	if [ -n "$$left" ]; then echo "tests left in their temporary folder: $$left"; exit 1; fi && \
	exit $$status
endef

test: build
	$(call run_tests,$(BUILD),)

# The tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKINETRA_SANITIZE=ON \
	    -DKINETRA_WERROR=$(WERROR) -DKINETRA_BUILD_PERF=OFF
	cmake --build build-asan -j $(JOBS)
	$(call run_tests,build-asan,ASAN_OPTIONS=detect_leaks=0)

# The Debian package, in $(BUILD)/.
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) build-asan
