# One word for each thing a maintainer does, each a line or two over the presets of
# CMakePresets.json: CMake holds the sources and the variants, each built in build/<preset>.
# WERROR=ON turns warnings into errors, FUZZ_SECONDS is how long each fuzzer runs,
# and PREFIX and DESTDIR are for `make install`. The presets read WERROR and FUZZ_SECONDS from
# the environment.
export WERROR ?= OFF
export FUZZ_SECONDS ?= 60
export CMAKE_BUILD_PARALLEL_LEVEL ?= $(shell nproc 2>/dev/null || echo 2)
# Twice as many tests at once as builds: most tests wait on a terminal or a shell, and a warm
# `make test` uses a few processor-seconds in all.
export CTEST_PARALLEL_LEVEL ?= $(shell echo $$((2 * $(CMAKE_BUILD_PARALLEL_LEVEL))))
PREFIX ?= /usr/local
MAKEFLAGS += --no-print-directory

# The Linux cross builds, one preset each, named in the list of processors (those with a
# triplet); test-cross runs them all.
PROCESSORS = packaging/processors.txt
CROSS_TARGETS := $(shell awk '!/^\#/ && NF && $$2 != "-" { print $$1 }' $(PROCESSORS))

# The builds whose packages make up a release: the .deb of each Debian architecture, the static
# programs' archives and .rpm of the processors with an archive, the two Windows .zip
# (doc/platforms.md).
STATIC_BUILDS := $(shell awk '!/^\#/ && NF && $$4 != "-" { print "static-" $$1 }' $(PROCESSORS))
RELEASE_BUILDS = release $(CROSS_TARGETS) $(STATIC_BUILDS) mingw mingw-i686

# The pattern rules' targets, such as test-i686, are not listed: make applies no pattern rule to
# a phony target.
.PHONY: run build program configure install package package-windows release test \
  test-exhaustive test-windows check-msvc test-valgrind test-install test-packages lint format \
  format-check fuzz bench pseudoprimes clean test-cross test-exhaustive-i686 test-windows-i686

# The program and every test.
build: build-release

# The program's exit status is the key's code: make shows it on a line of its own after the
# program's output instead of failing on it.
run: program
	@build/release/esercizio; printf '\nexit status: %s\n' "$$?"

configure: configure-release

# Configures a preset's tree where it has none (a failed configure leaves none), was made with
# another WERROR or is older than the presets; its build re-runs CMake when a CMakeLists.txt
# changes. Configure's standard output, the preset's variables, is dropped, not its warnings.
configure-%:
	@grep -qsx 'ESERCIZIO_WERROR:BOOL=$(WERROR)' build/$*/CMakeCache.txt && \
	  [ build/$*/CMakeCache.txt -nt CMakePresets.json ] || \
	  cmake --preset $* >/dev/null || { rm -f build/$*/CMakeCache.txt; exit 1; }

build-%: configure-%
	cmake --build --preset $*

# Why the tests of a preset's last run were skipped, which ctest's list leaves out (GoogleTest's
# line after "Skipped"), each reason once with its count: a skip that begins "install PACKAGE:"
# wants that package; any other says why its row cannot run here, as a fact that nothing installs.
skip_reasons = awk 'skipped && !/^\[/ { if (sub(/^install /, "")) { sub(/:.*/, ""); packages[$$0]++ } else reasons[$$0]++ } \
    { skipped = /: Skipped$$/ } \
    END { for (p in packages) printf "Tests skipped for want of a package (apt-get install %s): %d\n", p, packages[p]; \
      for (r in reasons) printf "Tests skipped as %s: %d\n", r, reasons[r] }' \
  build/$(1)/Testing/Temporary/LastTest.log | sort

# Configures, builds and tests a preset by its name: test-sanitize, test-i686, test-gcc-11, ...
test-%: build-%
	@ctest --preset $*; status=$$?; $(call skip_reasons,$*); exit $$status

program: configure-release
	@cmake --build --preset program

install: program
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

# The packages of one build in build/packages, such as package-static-aarch64: its program, then
# CPack in its tree, where it finds its configuration. CPack's archives cannot name a file whose
# path is not ASCII under the C locale, so it runs under C.UTF-8.
package-%: configure-%
	cmake --build --preset $* --target esercizio
	cd build/$* && LC_ALL=C.UTF-8 cpack

# This machine's .deb, and the static program's .tar.gz and .rpm; the two Windows .zip.
package: package-release package-static-x86_64
package-windows: package-mingw package-mingw-i686

# Every package of the release in build/packages, made afresh, with SHA256SUMS checked.
release:
	rm -rf build/packages
	$(MAKE) $(addprefix package-,$(RELEASE_BUILDS))
	cd build/packages && sha256sum --strict -c SHA256SUMS

# The everyday tests, then why any were skipped.
test: test-release

# The exhaustive check of is_prime (see tests/README.md).
test-exhaustive: build
	ctest --preset exhaustive

# The Windows build under wine: its unit tests, then the program in a pseudo-terminal and in a
# console window on an X display of its own.
test-windows: build test-mingw
	ctest --preset windows

# The Windows sources as MSVC sees them, read by clang; nothing is built.
check-msvc: configure-mingw
	cmake --build --preset msvc-view

# The unit and end-to-end tests of each Linux cross build (see doc/platforms.md).
test-cross: $(addprefix test-,$(CROSS_TARGETS))

test-exhaustive-i686: build-i686
	ctest --preset exhaustive-i686

# The 32-bit Windows build and its unit tests, where wine can run them (see doc/platforms.md).
test-windows-i686: test-mingw-i686

# The program's sources through clang-tidy and cppcheck as they compile, from a fresh tree each
# time; any finding fails.
lint:
	rm -rf build/lint build/lint-windows
	$(MAKE) build-lint build-lint-windows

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

# The release's packages: their contents and control fields, their programs run, the README's
# commands for them, and their bytes; first the end-to-end tests of the archive's program, which
# `make release` does not build.
test-packages: release
	cmake --build --preset release --target archive_end_to_end_tests
	ctest --preset packages

# The piped runs of the real program under valgrind: no memory errors, no leaks.
test-valgrind: program
	ctest --preset valgrind

# Runs each fuzzer for FUZZ_SECONDS from the committed seeds; what it finds goes to build/fuzz.
fuzz: test-fuzz

# Times is_prime against FLINT's n_is_prime and the i686 build against this one, beside the
# targets of bench/README.md; configuring says how to install what is missing.
bench: build-bench
	build/bench/bench/is_prime_benchmark

# Regenerates the list of base-2 strong pseudoprimes that is_prime relies on (about a minute).
pseudoprimes: configure-release
	cmake --build --preset pseudoprimes

clean:
	rm -rf build
