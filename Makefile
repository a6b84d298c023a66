# The two commands of the README: `make test` and (once the app exists) `make run`.
JOBS ?= $(shell nproc)
CMAKE_FLAGS := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: setup test test-tsan bench clean

setup:
	@scripts/setup-deps

build/test/build.ninja: | setup
	cmake -S . -B build/test $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DBRIVEL_SANITIZE=address

# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
test: setup build/test/build.ninja
	cmake --build build/test -j $(JOBS)
	ctest --test-dir build/test --output-on-failure -j $(JOBS)

build/tsan/build.ninja: | setup
	cmake -S . -B build/tsan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DBRIVEL_SANITIZE=thread

# The test executables that hold thread-safety suites (named `<Type>Threads`), which
# `make test-tsan` runs under ThreadSanitizer.
TSAN_SUITES := platform_tests agent_tests

test-tsan: setup build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS) --target $(TSAN_SUITES)
	@for suite in $(TSAN_SUITES); do \
	  TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp halt_on_error=1" \
	    build/tsan/tests/$$suite --gtest_filter='*Threads.*' || exit 1; \
	done

build/release/build.ninja: | setup
	cmake -S . -B build/release $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DBRIVEL_BENCH=ON

bench: setup build/release/build.ninja
	cmake --build build/release -j $(JOBS)
	@for b in build/release/bench/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf build
