# make        builds both trees (installs what is missing on first run)
# make test   runs every test of both trees
# make demo   builds everything and runs a demo installer under Wine
# make package  builds the Debian package (build/package/sfxtool_*.deb) and a zip for Windows
# make fuzz   runs each fuzz target (FUZZ_SECONDS, default 120)
# make bench  runs the benchmarks
# make repro  builds the stub in a fresh clone and in a touched tree and compares bytes
# make bench-tool  sfxtool pack against makensis on a ~1 GiB product

HOST := build/host
WIN  := build/win
# SFX_WERROR=ON (CI): warnings are errors in both trees, set when they are configured.
WERROR     := $(if $(SFX_WERROR),-DSFX_WERROR=$(SFX_WERROR))
CMAKE_HOST := cmake -S . -B $(HOST) -G Ninja -DCMAKE_BUILD_TYPE=Release $(WERROR)
CMAKE_WIN  := cmake -S . -B $(WIN) -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
              -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake $(WERROR)

.PHONY: all bootstrap host win test demo fuzz bench bench-tool package repro clean

all: host win

bootstrap:
	@scripts/bootstrap.sh

host: bootstrap
	@mkdir -p build
	@[ -f $(HOST)/build.ninja ] || $(CMAKE_HOST)
	@flock build/.build-host.lock cmake --build $(HOST)

# The Windows tree's key table is made by the host tree's sfxtool.
win: host
	@[ -f $(WIN)/build.ninja ] || $(CMAKE_WIN)
	@flock build/.build-win.lock cmake --build $(WIN)

test: all
	@scripts/run-tests.sh

demo: all
	@scripts/demo.sh

# The package carries the stub of the Windows tree, so both trees first; the
# zip holds sfxtool.exe, the stub and the docs for Windows users.
package: all
	@cd $(HOST) && cpack -G DEB
	@cd $(WIN) && cpack -G ZIP

fuzz: bootstrap
	@scripts/fuzz.sh $(FUZZ_SECONDS)

bench: all
	@scripts/bench.sh

# Needs the host tree's sfxtool (keygen for the recipe's key).
repro: host
	@cd tests/repro && python3 -m unittest -v repro_test

bench-tool: all
	@python3 bench/bench_tool.py

clean:
	rm -rf $(HOST) $(WIN) build/wineprefix
