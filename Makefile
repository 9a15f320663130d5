# Front door: `make run` starts Zandrel, `make test` runs every test suite. Both install what is
# missing first (tools/setup.sh) and build with CMake into build/.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup configure build run test format format-check clean

all: build

setup:
	@tools/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/src/zandrel

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check: setup
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	@rm -rf $(BUILD)
