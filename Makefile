# Thin wrapper over CMake so that building, running and testing are one command each.
# WERROR=ON turns warnings into errors (CI sets it).
WERROR ?= OFF
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run build test test-sanitize clean

build:
	cmake --preset release -DESERCIZIO_WERROR=$(WERROR)
	cmake --build --preset release -j $(JOBS)

run: build
	./build/release/esercizio

test: build
	ctest --preset release -j $(JOBS)

test-sanitize:
	cmake --preset sanitize -DESERCIZIO_WERROR=$(WERROR)
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

clean:
	rm -rf build
