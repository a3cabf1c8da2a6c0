# A thin front for CMake: `make play` and `make test` do everything on a fresh machine.
PRESET ?= release
WERROR ?= OFF

.PHONY: deps build play test asan bench clean

deps:
	@bash scripts/install-deps

build: deps
	@cmake --preset $(PRESET) -DXMARKS_WERROR=$(WERROR) >/dev/null
	@cmake --build --preset $(PRESET)

play: build
	./build/$(PRESET)/src/xmarks

test: build
	@ctest --preset $(PRESET)

asan:
	@$(MAKE) --no-print-directory test PRESET=asan

bench: build
	./build/$(PRESET)/bench/xmarks_bench

clean:
	rm -rf build
