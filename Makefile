# Thin front door: every target calls npm, node, cmake or a script under scripts/.
.PHONY: all setup page host run serve lint test bench install package clean

HOST_BUILD := host/build

all: page

setup:
	bash scripts/setup.sh

page: setup
	node web/build.mjs

# Configured once; afterwards the build itself re-runs CMake when its files change.
host: page
	@if [ -f host/CMakeLists.txt ]; then \
	  if [ ! -f $(HOST_BUILD)/CMakeCache.txt ]; then cmake -S host -B $(HOST_BUILD) -DCMAKE_BUILD_TYPE=Release; fi && \
	  cmake --build $(HOST_BUILD) -j2; \
	fi

run: host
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
