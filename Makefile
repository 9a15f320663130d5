# Front door: `make run` starts Zandrel, `make test` runs every test suite, `make package` builds
# the Debian package. Each installs what it is missing first (tools/setup.sh) and builds with
# CMake: the program alone into build-run/, everything into build/, the package from build-pkg/.
BUILD ?= build
RUN_BUILD ?= build-run
PKG_BUILD ?= build-pkg
JOBS ?= $(shell nproc)
# Warnings stop the build only when asked: .ci/run exports ZANDREL_WERROR=ON.
ZANDREL_WERROR ?= OFF
CONFIGURE = cmake -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANDREL_WERROR=$(ZANDREL_WERROR)
PROGRAM_ONLY = -DZANDREL_TESTS=OFF -DZANDREL_BENCH=OFF
# RelWithDebInfo without its -DNDEBUG, so that the tests run with the core's asserts on.
WITH_ASSERTS = -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g"

.PHONY: all setup configure build run test package package-check format format-check clean

all: build

setup:
	@tools/setup.sh test

configure: setup
	@$(CONFIGURE) $(WITH_ASSERTS) -S . -B $(BUILD) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run:
	@tools/setup.sh run
	@$(CONFIGURE) $(PROGRAM_ONLY) -S . -B $(RUN_BUILD) >/dev/null
	@cmake --build $(RUN_BUILD) -j $(JOBS)
	@$(RUN_BUILD)/src/zandrel

# The runs on real X servers and window managers (label desktop) go after the other suites, on a
# quieter machine; one that fails is run once more, and both runs' output is shown.
test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 -LE desktop
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 -L desktop \
		--repeat until-pass:2

package:
	@tools/setup.sh package
	@$(CONFIGURE) $(PROGRAM_ONLY) -DZANDREL_HARDENING=ON -S . -B $(PKG_BUILD) >/dev/null
	@cmake --build $(PKG_BUILD) -j $(JOBS)
	@cd $(PKG_BUILD) && cpack -G DEB
	@cp $(PKG_BUILD)/zandrel_*.deb .

package-check:
	@tools/package-check.sh

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check: setup
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	@rm -rf $(BUILD) $(RUN_BUILD) $(PKG_BUILD) zandrel_*.deb
