# Thin wrapper over the deps script, CMake and CTest.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
STAMP := .deps/.installed

.PHONY: deps build test run demo bench gallery fuzz clean

$(STAMP): scripts/install-deps.sh
	bash scripts/install-deps.sh
	@mkdir -p .deps && touch $(STAMP)

deps: $(STAMP)

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD_DIR)

# Window tests (label gui) run against a private X server, never the desktop's.
test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $$(nproc) -LE gui
	xvfb-run -a -s "-screen 0 1600x1000x24" ctest --test-dir $(BUILD_DIR) --output-on-failure -L gui

run: build
	./$(BUILD_DIR)/app/tamborix

demo: build
	@mkdir -p out
	./$(BUILD_DIR)/app/tamborix --acceptance-smoke --output-dir out

# The UI kit gallery in a window (under xvfb-run when there is no display).
gallery: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD_DIR) --target arvel_gallery
	@if [ -n "$$DISPLAY" ]; then ./$(BUILD_DIR)/arvel-gallery/arvel_gallery; \
	else xvfb-run -a -s "-screen 0 1600x1000x24" ./$(BUILD_DIR)/arvel-gallery/arvel_gallery --quit-after 5; fi

bench: build
	@set -e; for b in $(BUILD_DIR)/bench/*_bench $(BUILD_DIR)/bench/*_eval; do [ -x "$$b" ] && "$$b"; done; true

# libFuzzer targets need a clang that can use this C++ library (clang 19 on Debian 12).
FUZZ_CXX ?= $(shell command -v clang++-19 || command -v clang++)
FUZZ_SECONDS ?= 10
fuzz: deps
	CXX=$(FUZZ_CXX) cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBORIX_FUZZ=ON -DTAMBORIX_BUILD_TESTS=OFF
	cmake --build build-fuzz --target $$(cmake --build build-fuzz --target help | sed -n 's/^\([a-z_]*_fuzz\):.*/\1/p')
	@set -e; for f in $$(find build-fuzz -name '*_fuzz' -type f -executable); do \
	  mkdir -p "$$f.corpus"; echo "fuzz: $$f"; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 "$$f.corpus" >"$$f.log" 2>&1 \
	    || { tail -40 "$$f.log"; exit 1; }; tail -3 "$$f.log"; done

clean:
	rm -rf $(BUILD_DIR) build-asan build-fuzz
