# One word for each thing a maintainer does, each a line or two over the presets of
# CMakePresets.json: CMake holds the sources and the variants, each built in build/<preset>.
# WERROR=ON turns warnings into errors (CI sets it), FUZZ_SECONDS is how long each fuzzer runs,
# and PREFIX and DESTDIR are for `make install`. The presets read WERROR and FUZZ_SECONDS from
# the environment.
export WERROR ?= OFF
export FUZZ_SECONDS ?= 60
export CMAKE_BUILD_PARALLEL_LEVEL ?= $(shell nproc 2>/dev/null || echo 2)
export CTEST_PARALLEL_LEVEL ?= $(CMAKE_BUILD_PARALLEL_LEVEL)
PREFIX ?= /usr/local
MAKEFLAGS += --no-print-directory

# The Linux cross builds, one preset each; test-cross runs them all.
CROSS_TARGETS = i686 armhf aarch64 s390x

.PHONY: run build program configure install package package-windows test test-exhaustive \
  test-sanitize test-windows check-msvc test-valgrind test-install test-packages lint \
  format format-check fuzz bench pseudoprimes clean test-cross test-exhaustive-i686 \
  test-windows-i686 $(addprefix test-,$(CROSS_TARGETS))

# The program and every test.
build: build-release

# The program's exit status is the key's code: make shows it on a line of its own after the
# program's output instead of failing on it.
run: configure-release
	@cmake --build --preset program
	@build/release/esercizio; printf '\nexit status: %s\n' "$$?"

configure: configure-release

# A preset's build tree is configured when it has none yet, when WERROR asks for other than it
# was made with, or when the presets changed since; after that its build re-runs CMake itself
# when a CMakeLists.txt changes.
configure-%:
	@grep -qsx 'ESERCIZIO_WERROR:BOOL=$(WERROR)' build/$*/CMakeCache.txt && \
	  [ build/$*/CMakeCache.txt -nt CMakePresets.json ] || cmake --preset $*

build-%: configure-%
	cmake --build --preset $*

program: configure-release
	cmake --build --preset program

install: program
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

# The .tar.gz and the .deb, and the .zip of the Windows program, in build/packages.
package:
	cmake --workflow --preset package

package-windows:
	cmake --workflow --preset package-windows

test: build
	ctest --preset release

# is_prime against a sieve at every 32-bit value: minutes on two cores, so `make test` leaves it out.
test-exhaustive: build
	ctest --preset exhaustive

test-sanitize:
	cmake --workflow --preset sanitize

# The Windows build under wine: its unit tests, then the program in a pseudo-terminal and in a
# console window on an X display of its own.
test-windows: build
	cmake --workflow --preset mingw
	ctest --preset windows

# The Windows sources as MSVC sees them, read by clang; nothing is built.
check-msvc: configure-mingw
	cmake --build --preset msvc-view

# The unit and end-to-end tests of each Linux cross build: i686 on this machine, the others
# under qemu-user (see cmake/).
test-cross: $(addprefix test-,$(CROSS_TARGETS))

$(addprefix test-,$(CROSS_TARGETS)): test-%:
	cmake --workflow --preset $*

# The exhaustive check on the 32-bit code path, which has no 128-bit product.
test-exhaustive-i686:
	cmake --workflow --preset exhaustive-i686

# The 32-bit Windows build. Its unit tests need Debian's wine32, from the i386 architecture;
# without it CTest counts them as skipped.
test-windows-i686:
	cmake --workflow --preset mingw-i686

# The program's sources through clang-tidy and cppcheck as they compile, from a fresh tree each
# time; any finding fails.
lint:
	cmake --workflow --fresh --preset lint
	cmake --workflow --fresh --preset lint-windows

# Every C++ file in git against .clang-format: format-check changes nothing and fails on a
# difference, format rewrites the files.
format-check:
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

format:
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i

# The manual page's lint, and installing into scratch trees that must hold exactly the installed
# files, with the program run from there.
test-install: program
	ctest --preset install

# The packages' contents and control fields, and the .zip's program under wine.
test-packages: package package-windows
	ctest --preset packages

# The piped runs of the real program under valgrind: no memory errors, no leaks.
test-valgrind: program
	ctest --preset valgrind

# Runs each fuzzer for FUZZ_SECONDS from the committed seeds; what it finds goes to build/fuzz.
fuzz:
	cmake --workflow --preset fuzz

# Compares is_prime with FLINT's n_is_prime and the i686 build with this one, and checks the
# targets in bench/README.md; configuring says how to install what is missing.
bench:
	cmake --workflow --preset bench && build/bench/bench/is_prime_benchmark

# Regenerates the list of base-2 strong pseudoprimes that is_prime relies on (about a minute).
pseudoprimes: configure-release
	cmake --build --preset pseudoprimes

clean:
	rm -rf build
