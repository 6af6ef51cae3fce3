# Thin wrapper over the deps script, CMake and CTest.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
STAMP := .deps/.installed

.PHONY: deps build test run demo bench clean

$(STAMP): scripts/install-deps.sh
	bash scripts/install-deps.sh
	@mkdir -p .deps && touch $(STAMP)

deps: $(STAMP)

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD_DIR)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $$(nproc)

run: build
	./$(BUILD_DIR)/app/tamborix

demo: build
	@mkdir -p out
	./$(BUILD_DIR)/app/tamborix --acceptance-smoke --output-dir out

bench: build
	@set -e; for b in $(BUILD_DIR)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf $(BUILD_DIR) build-asan
