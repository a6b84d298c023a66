# The two commands of the README: `make test` and (once the app exists) `make run`.
JOBS ?= $(shell nproc)
CMAKE_FLAGS := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# The compiler cache keys a source by the headers the compiler reports it read, rather than by
# running the preprocessor once more for each source it has not seen.
export CCACHE_DEPEND := 1

.PHONY: setup check-layers run test test-release test-tsan bench clean

setup:
	@scripts/setup-deps

check-layers:
	@scripts/check-layers

# The app's Release folder holds the benchmarks too: `make test-release` builds everything in it,
# so a benchmark that no longer compiles fails CI, on libraries that build already made.
build/run/build.ninja: | setup
	cmake -S . -B build/run $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DBRIVEL_BENCH=ON

# Builds the app in Release, registers it for the user as the handler of brivel:// links (a
# desktop entry under ~/.local/share/applications, no root needed) and opens it. With
# QT_QPA_PLATFORM unset Qt uses the desktop's display; under xvfb-run it uses that one.
run: setup build/run/build.ninja
	cmake --build build/run -j $(JOBS) --target brivel
	@scripts/register-desktop-entry build/run/src/app/brivel
	build/run/src/app/brivel

# Clang builds the sanitized tests, GCC the app and the other two configurations, so a source
# only one of the two compilers accepts fails `make test` or `make test-release`.
build/test/build.ninja: | setup
	cmake -S . -B build/test $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DBRIVEL_SANITIZE=address \
	  -DCMAKE_CXX_COMPILER=clang++

# Builds with AddressSanitizer and UndefinedBehaviorSanitizer, with clang, and runs every test.
test: setup check-layers build/test/build.ninja
	cmake --build build/test -j $(JOBS)
	ctest --test-dir build/test --output-on-failure -j $(JOBS)

# Builds the tests in the configuration `make run` ships, the app's own code optimised and linked
# as the app is, and runs every test: what the optimiser and the linker make of the code (such
# as an exception thrown through the cold part the compiler splits off a function) shows only
# there. It shares the app's build folder, so the libraries are built once for both.
test-release: setup build/run/build.ninja
	cmake --build build/run -j $(JOBS)
	ctest --test-dir build/run --output-on-failure -j $(JOBS)

build/tsan/build.ninja: | setup
	cmake -S . -B build/tsan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DBRIVEL_SANITIZE=thread

# The test executables that hold thread-safety suites (named `<Type>Threads`): one per module,
# tests/<module> built into <module>_tests (app_runtime_tests), but the confinement's suites of
# tests/agent/env, which have agent_env_tests.
THREAD_SUITE_FILES := $(shell grep -rlE '^TEST[_FP]*.[A-Za-z0-9]*Threads,' tests)
TSAN_SUITES := $(sort $(foreach file,$(THREAD_SUITE_FILES),\
  $(if $(filter tests/agent/env/%,$(file)),agent_env_tests,$(word 2,$(subst /, ,$(file)))_tests)))

# Runs only those suites, under ThreadSanitizer, building only what they need.
test-tsan: setup build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS) --target $(TSAN_SUITES)
	GTEST_FILTER='*Threads.*' \
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp halt_on_error=1" \
	  ctest --test-dir build/tsan --output-on-failure -j $(JOBS) \
	    -R '^($(subst $() ,|,$(TSAN_SUITES)))\.[0-9]+$$'

bench: setup build/run/build.ninja
	cmake --build build/run -j $(JOBS)
	@echo "== build/run/bench/brivel_bench"; build/run/bench/brivel_bench
	@echo "== build/run/bench/agent_steps --steps 30"; build/run/bench/agent_steps --steps 30
	@for n in 1000 50000; do echo "== build/run/bench/agent_steps --steps 30 --entries $$n"; build/run/bench/agent_steps --steps 30 --entries $$n; done
	@echo "== build/run/bench/app_start (under Xvfb)"; xvfb-run -a build/run/bench/app_start

clean:
	rm -rf build
