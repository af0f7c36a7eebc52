# Front door of the build; see README.md.
JOBS ?= $(shell nproc)
CMAKE_GEN = -G Ninja
CTEST_ARGS ?=

.PHONY: all deps build service test asan tsan bench fuzz fuzz-check run clean format format-check

all: build

deps:
	@bash scripts/install-deps.sh

build/build.ninja:
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

build: deps build/build.ninja
	cmake --build build -j $(JOBS)

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# Sanitizer builds: line tables are all that their reports need (file and line of each
# frame); full debug information would cost a fifth of the compile time.
build-asan/build.ninja:
	cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
	  -DKV_SANITIZE=address,undefined

# Exhaustive value sweeps (label "sweep") run once, in the release stage; the sanitizer
# build does not build the programs that only run them.
asan: deps build-asan/build.ninja
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS) -LE sweep $(CTEST_ARGS)

build-tsan/build.ninja:
	cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
	  -DKV_SANITIZE=thread

# Only the tests labelled "threads" exercise concurrency worth running under TSan,
# so only the programs they run are built there.
tsan: deps build-tsan/build.ninja
	cmake --build build-tsan -j $(JOBS) --target $$(python3 scripts/threads-targets.py build-tsan)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/scripts/tsan.supp \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L threads --no-tests=ignore $(CTEST_ARGS)

build-bench/build.ninja:
	cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g -DNDEBUG" -DKV_BENCH=ON

bench: deps build-bench/build.ninja
	cmake --build build-bench -j $(JOBS)
	bash scripts/run-bench.sh build-bench

build-fuzz/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKV_FUZZ=ON

fuzz: deps build-fuzz/build.ninja
	cmake --build build-fuzz -j $(JOBS)
	bash scripts/run-fuzz.sh build-fuzz

# CI's check of the fuzz build: every target compiled and linked by clang with libFuzzer,
# then run once over its seeds. Unoptimised, without debug information and without the
# sanitizers (the ASan stage replays every corpus already): the compile is what this stage
# is for, and it costs half as much that way.
build-fuzz-check/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz-check $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g0" -DCMAKE_C_FLAGS_DEBUG="-O0 -g0" -DKV_FUZZ=ON \
	  -DKV_FUZZ_SANITIZE=

fuzz-check: deps build-fuzz-check/build.ninja
	cmake --build build-fuzz-check -j $(JOBS) --target fuzzers
	FUZZ_SECONDS=0 FUZZ_TIMEOUT=120 bash scripts/run-fuzz.sh build-fuzz-check

# The service executable and the libraries it links, nothing else: no tests,
# fuzzers or benchmarks.
service: deps build/build.ninja
	cmake --build build -j $(JOBS) --target KalvenorLx4

# The service in the foreground, logging to standard error; Ctrl-C ends it, and so does
# its own idle check.
run: service
	@echo "make run: socket $${XDG_RUNTIME_DIR:-/tmp/kalvenor-$$(id -u)}/com.kovra.kalvenorLx4-$$(id -un)"
	@echo "make run: in another terminal try  python3 tools/ncclient.py ping  (README.md: Your first thumbnail)"
	@echo "make run: stop it with Ctrl-C; it also ends by itself when, at a check every 120 s, no client is connected"
	build/server/KalvenorLx4 -debug

# Every tracked C and C++ source, in the tree's one format (.clang-format); the naming check
# (docs/DEVELOPING.md, "Code conventions") runs in the same stage.
FORMAT_FILES = git ls-files -z -- '*.cpp' '*.cc' '*.c' '*.h' '*.hpp'

format: deps
	$(FORMAT_FILES) | xargs -0 -r clang-format -i --style=file

format-check: deps
	$(FORMAT_FILES) | xargs -0 -r clang-format --dry-run --Werror --style=file
	python3 scripts/check-naming.py

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz build-fuzz-check
