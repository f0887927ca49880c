# Thin wrapper over CMake so that building, running and testing are one command each.
# WERROR=ON turns warnings into errors (CI sets it). PREFIX and DESTDIR are for `make install`.
WERROR ?= OFF
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
# Wine runs the Windows tests in a prefix of the build's own, so that the user's ~/.wine is neither
# changed nor used: one made before wine32 was installed cannot start wineboot any more.
export WINEPREFIX := $(CURDIR)/build/wine-prefix

.PHONY: run build program configure install package package-windows test test-exhaustive \
  test-sanitize test-windows check-msvc test-valgrind test-install test-packages lint fuzz bench pseudoprimes clean

# The Linux cross builds, one CMake preset each; test-cross runs them all.
CROSS_TARGETS = i686 armhf aarch64 s390x
.PHONY: test-cross test-exhaustive-i686 test-windows-i686 \
  $(addprefix test-,$(CROSS_TARGETS)) $(addprefix build-,$(CROSS_TARGETS) mingw-i686)

# The program and every test.
build: configure
	cmake --build --preset release -j $(JOBS)

configure:
	cmake --preset release -DESERCIZIO_WERROR=$(WERROR)

# The program alone.
program: configure
	cmake --build --preset release -j $(JOBS) --target esercizio

# The program's exit status is the key's code: make shows it on a line of its own after the
# program's output instead of failing on it.
run: program
	@build/release/esercizio; printf '\nexit status: %s\n' "$$?"

install: program
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

# The .tar.gz and the .deb, in build/packages.
package: program
	cpack --config build/release/CPackConfig.cmake -B $(CURDIR)/build/packages

# The .zip of the Windows program, cross-built with MinGW-w64 with its runtime linked in.
package-windows:
	cmake --preset mingw -DESERCIZIO_WERROR=$(WERROR)
	cmake --build --preset mingw -j $(JOBS) --target esercizio
	cpack --config build/mingw/CPackConfig.cmake -B $(CURDIR)/build/packages

test: build
	ctest --preset release -j $(JOBS)

# is_prime against a sieve at every 32-bit value: minutes on two cores, so plain ctest leaves
# it out.
test-exhaustive: build
	build/release/tests/exhaustive_primality_test

test-sanitize:
	cmake --preset sanitize -DESERCIZIO_WERROR=$(WERROR)
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

# The Windows build, cross-compiled with MinGW-w64: its unit tests, then a smoke test of the
# program in a pseudo-terminal and the console-window test on an X display, all under wine. The
# wine server is started first with its streams detached, as it outlives the programs and would
# hold their pipes open. The console-window test makes a wine prefix and an X server of its own.
test-windows: build
	cmake --preset mingw -DESERCIZIO_WERROR=$(WERROR)
	cmake --build --preset mingw -j $(JOBS)
	WINEDEBUG=-all wineboot -i </dev/null >/dev/null 2>&1
	WINEDEBUG=-all wineserver -p30 </dev/null >/dev/null 2>&1 || true  # fails if one runs already
	WINEDEBUG=-all ctest --preset mingw
	WINEDEBUG=-all ESERCIZIO_WINDOWS_EXE=$(CURDIR)/build/mingw/esercizio.exe \
	  ESERCIZIO_CONSOLE_PROBE_EXE=$(CURDIR)/build/mingw/tests/console_probe.exe \
	  ctest --test-dir build/release -L windows --output-on-failure

# The Windows sources as MSVC sees them (_MSC_VER set, its own intrinsics and __declspec), checked
# by clang against the MinGW-w64 headers and C++ library: no MSVC is needed, and nothing is built.
# -fgnuc-version and _UCRT let those headers take the paths that clang can read in this mode.
WINDOWS_SOURCES = src/main.cpp src/exercises.cpp src/base2_strong_test.cpp src/text_input.cpp \
  src/input_wait_windows.cpp \
  src/key_decoder.cpp src/character_set.cpp src/console_key_event.cpp src/read_key_windows.cpp
MINGW_CXX_HEADERS = $(firstword $(wildcard /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++))
check-msvc:
	for source in $(WINDOWS_SOURCES); do \
	  clang++ --target=x86_64-pc-windows-msvc -fgnuc-version=12 -D_UCRT -D__STRICT_ANSI__ -std=c++20 \
	    -fsyntax-only -nostdinc++ -isystem $(MINGW_CXX_HEADERS) -isystem $(MINGW_CXX_HEADERS)/x86_64-w64-mingw32 \
	    -isystem /usr/x86_64-w64-mingw32/include -Isrc -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion \
	    -Wshadow $(if $(filter ON,$(WERROR)),-Werror) $$source || exit 1; \
	done

# Cross-builds the program and the tests for each target in CROSS_TARGETS and runs the unit and
# end-to-end tests: i686 on this machine, the others under qemu-user (see cmake/).
test-cross: $(addprefix test-,$(CROSS_TARGETS))

$(addprefix build-,$(CROSS_TARGETS) mingw-i686): build-%:
	cmake --preset $* -DESERCIZIO_WERROR=$(WERROR)
	cmake --build --preset $* -j $(JOBS)

$(addprefix test-,$(CROSS_TARGETS)): test-%: build-%
	ctest --preset $* -j $(JOBS)

# The exhaustive check on the 32-bit code path, which has no 128-bit product. CTest starts it with
# the target's loader, as it does the other tests, once it is let to.
test-exhaustive-i686: build-i686
	cmake --preset i686 -DESERCIZIO_WERROR=$(WERROR) -DESERCIZIO_EXHAUSTIVE_TEST=ON
	ctest --test-dir build/i686 -L exhaustive --verbose

# The 32-bit Windows build. Its unit tests run only where wine can run a 32-bit program, which
# takes Debian's wine32 from the i386 architecture; elsewhere the build is all this does.
test-windows-i686: build-mingw-i686
	WINEDEBUG=-all wineboot -i </dev/null >/dev/null 2>&1
	WINEDEBUG=-all wineserver -p30 </dev/null >/dev/null 2>&1 || true  # fails if one runs already
	if WINEDEBUG=-all wine build/mingw-i686/tests/unit_tests.exe --gtest_list_tests 2>/dev/null | grep -q .; then \
	  WINEDEBUG=-all ctest --preset mingw-i686; \
	else \
	  echo "wine cannot run 32-bit programs here (no wine32): the 32-bit Windows build is not run"; \
	fi

# The program's sources through clang-tidy (.clang-tidy) and cppcheck; any finding fails.
# The Windows backend needs windows.h, so only cppcheck reads it here.
POSIX_SOURCES = src/main.cpp src/exercises.cpp src/base2_strong_test.cpp src/text_input.cpp \
  src/input_wait_posix.cpp src/key_decoder.cpp src/character_set.cpp src/console_key_event.cpp \
  src/read_key_posix.cpp src/key_mode_posix.cpp
lint: build
	clang-tidy --quiet -p build/release $(POSIX_SOURCES)
	cppcheck --enable=warning,style,performance,portability --std=c++20 --error-exitcode=1 \
	  --inline-suppr --quiet -I src $(POSIX_SOURCES) src/read_key_windows.cpp src/input_wait_windows.cpp

# The manual page through mandoc's and groff's checks; `make install` and `cmake --install` into
# scratch directories, each holding exactly the installed files, with the program run from there.
test-install: program
	tests/man_page_checks.sh build/release/esercizio.1
	rm -rf build/staged
	$(MAKE) --no-print-directory install DESTDIR=$(CURDIR)/build/staged/make
	cmake --install build/release --prefix $(CURDIR)/build/staged/cmake
	tests/install_checks.sh build/staged/make $(PREFIX)
	tests/install_checks.sh build/staged/cmake

# The packages' contents and control fields, and the .zip's program under wine.
test-packages: package package-windows
	tests/package_checks.sh build/release build/packages

# The piped runs of the real program under valgrind: no memory errors, no leaks.
test-valgrind: build
	tests/valgrind_runs.sh build/release/esercizio

# Runs each fuzzer for FUZZ_SECONDS from the committed seeds; what it finds goes to build/fuzz.
fuzz:
	cmake --preset fuzz -DESERCIZIO_WERROR=$(WERROR)
	cmake --build --preset fuzz -j $(JOBS)
	for target in text_input key_decoder; do \
	  mkdir -p build/fuzz/corpus/$$target && \
	  ./build/fuzz/fuzz/$${target}_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=build/fuzz/$${target}- build/fuzz/corpus/$$target fuzz/corpus/$$target || exit 1; \
	done

# Compares is_prime with FLINT's n_is_prime and with trial division; configuring says how to
# install FLINT when it is missing.
bench:
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	./build/bench/bench/is_prime_benchmark

# Regenerates the list of base-2 strong pseudoprimes that is_prime relies on (about a minute).
pseudoprimes:
	mkdir -p build/tools
	$(CXX) -O2 -std=c++20 -pthread -o build/tools/base2_pseudoprimes tools/base2_pseudoprimes.cpp
	./build/tools/base2_pseudoprimes > src/base2_pseudoprimes.inc

clean:
	rm -rf build
