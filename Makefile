# Front door: `make run` starts Zandrel, `make test` runs every test suite. Both install what is
# missing first (tools/setup.sh) and build with CMake into build/.
BUILD ?= build
JOBS ?= $(shell nproc)
# Warnings stop the build only when asked: .ci/run exports ZANDREL_WERROR=ON.
ZANDREL_WERROR ?= OFF

.PHONY: all setup configure build run test format format-check clean

all: build

setup:
	@tools/setup.sh

# RelWithDebInfo without its -DNDEBUG, so that the tests run with the asserts on; the program
# that `make run` starts is built the same way, in the same directory.
configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" -DZANDREL_WERROR=$(ZANDREL_WERROR) >/dev/null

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
