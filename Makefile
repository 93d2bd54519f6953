# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
# CI treats warnings as errors.
WERROR ?= $(if $(CI),ON,OFF)

.PHONY: run test build deps asan package clean

deps:
	@scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DKINETRA_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	BUILD=$(BUILD) scripts/run.sh $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKINETRA_SANITIZE=ON \
	    -DKINETRA_WERROR=$(WERROR) -DKINETRA_BUILD_PERF=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS)

# The Debian package, in $(BUILD)/.
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) build-asan
