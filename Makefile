# A thin front for CMake: `make play` and `make test` do everything on a fresh machine.
PRESET ?= release
WERROR ?= OFF

.PHONY: deps configure build play test test-web asan tidy bench bench-window bench-hints bench-scores bench-pages bench-web clean web web-serve scores

deps:
	@bash scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) -DXMARKS_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

# The game alone and what it links: no tests, benchmarks or server to wait for before the window.
play: configure
	@cmake --build --preset $(PRESET) --target xmarks
	./build/$(PRESET)/src/xmarks

test: build
	@ctest --preset $(PRESET)

# The web build in Debian's chromium, tapped as on a phone (tests/web/).
test-web: build web
	@bash scripts/install-test-web-deps
	@XMARKS_PRESET=$(PRESET) node --test tests/web/*.test.mjs

asan:
	@$(MAKE) --no-print-directory test PRESET=asan

# clang-tidy's fault-finding checks (.clang-tidy) over the sources, with the release build's
# compile database (scripts/tidy).
tidy: configure
	@bash scripts/install-tidy-deps
	@bash scripts/tidy build/$(PRESET)

bench: build
	./build/$(PRESET)/bench/xmarks_bench

# The window's idle cost, start-up and memory beside a blank SDL window, on a display of
# their own (scripts/bench-window).
bench-window: build
	@bash scripts/bench-window ./build/$(PRESET)/src/xmarks ./build/$(PRESET)/bench/blank_window

# The score service under wrk's posts, beside nginx answering 201 (scripts/bench-scores).
# The hint followed at a child's pace on the levels where zombies walk (scripts/bench-hints).
bench-hints: build
	@bash scripts/bench-hints ./build/$(PRESET)/src/xmarks ./build/$(PRESET)/bench/hint_reach

bench-scores: build
	@bash scripts/bench-scores ./build/$(PRESET)/src/xmarks-server

# The teacher's pages, the class's data and the posts on stores of 10^3, 10^5 and 10^6 rows,
# through the service's own answers (bench/class_pages): one table against the goals. It fills
# about 700 MB in a temporary folder (BENCH_PAGES_ARGS=/elsewhere puts it there) and takes a
# few minutes.
bench-pages: build
	./build/$(PRESET)/bench/class_pages_bench $(BENCH_PAGES_ARGS)

# The web game's start beside a blank SDL2 page built the same way, in Debian's chromium at
# full speed and as a phone, and Lighthouse's mobile run on both (scripts/bench-web): one table
# against the goals, in a few minutes.
bench-web: web configure
	@cmake --build --preset $(PRESET) --target xmarks-server
	@bash scripts/bench-web $(PRESET)

# The web game: built inside the web root (scripts/install-web-deps), where the repository is
# /src, and put together in build/web/, a folder any web server can host as it is.
WEB_BUILD ?= build/web-build
PORT ?= 8000

web:
	@bash scripts/install-web-deps
	@bash scripts/install-web-deps --run sh -c 'emcmake cmake -S . -B $(WEB_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$$XMARKS_WEB_TOOLCHAIN" >/dev/null && cmake --build $(WEB_BUILD)'
	@rm -rf build/web && cp -R $(WEB_BUILD)/site build/web
	@cp -R $(WEB_BUILD)/blank-page build/web/blank
	@cp -R $(WEB_BUILD)/libraries-page build/web/libraries
	@bash scripts/compress-web build/web
	@bash scripts/compress-web build/web/blank
	@bash scripts/compress-web build/web/libraries
	@echo "web game in build/web/ (make web-serve serves it)"

web-serve: web deps
	@cmake --preset release -DXMARKS_WERROR=$(WERROR) >/dev/null
	@cmake --build --preset release --target xmarks-server
	./build/release/src/xmarks-server --web build/web --port $(PORT)

# The score service with its defaults (port 8080 on 127.0.0.1, the scores in
# ~/.local/share/xmarks/scores.sqlite), where the game posts unless told otherwise; the class
# page is at http://localhost:8080/class.
scores: configure
	@cmake --build --preset $(PRESET) --target xmarks-server
	./build/$(PRESET)/src/xmarks-server

clean:
	rm -rf build
