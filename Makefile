# Thin front door: every target calls npm, node, cmake or a script under scripts/.
.PHONY: all setup page configure host app run serve lint test bench install package clean

HOST_BUILD := host/build

all: page

setup:
	bash scripts/setup.sh

page: setup
	node web/build.mjs

# Parallel compile jobs; `make run JOBS=2` on a busy machine.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# What the window needs: the host and the helper it starts (no unit tests, test
# tools or benchmark tools).
APP_TARGETS := quorin-reader quorin-pdf-text

# Configured once; afterwards the build itself re-runs CMake when its files change.
configure: page
	@if [ ! -f $(HOST_BUILD)/CMakeCache.txt ]; then cmake -S host -B $(HOST_BUILD) -DCMAKE_BUILD_TYPE=Release; fi

# Everything: the host, its helpers, the unit tests and the test and benchmark tools.
host: configure
	cmake --build $(HOST_BUILD) -j2

app: configure
	cmake --build $(HOST_BUILD) --target $(APP_TARGETS) -j$(JOBS)

run: app
	bash scripts/run.sh

serve: page
	node web/serve.mjs

lint: setup
	bash scripts/lint.sh

test: setup
	bash scripts/test.sh

bench: host
	bash bench/run.sh

install: host
	cmake --install $(HOST_BUILD)

package: host
	cd $(HOST_BUILD) && cpack -G DEB

clean:
	rm -rf public $(HOST_BUILD) host/build-thread host/build-address bench/out
