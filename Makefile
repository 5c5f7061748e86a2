# Two commands do all the set-up:
#   make run    build the checker and start it here (answers come from the terminal)
#   make test   build everything and run every test
# The page in the browser (needs emcc; the test also chromium and npm):
#   make web       build web/dist/
#   make test-web  build the page and the program, then run the browser test
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all build run test clean web test-web

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/bin/marvek

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

WEB_BUILD ?= build-web
WEB_ENV := NODE_PATH=$${NODE_PATH:-/usr/share/nodejs}

web:
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
	  -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr/local
	$(WEB_ENV) cmake --build $(WEB_BUILD) --target web -j $(JOBS)

test-web:
	@if ! command -v emcc >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1 || \
	    ! command -v $${CHROMIUM:-chromium} >/dev/null 2>&1; then \
	  echo "browser test skipped: it needs emcc, npm and chromium"; exit 0; fi; \
	set -e; $(MAKE) --no-print-directory web build; \
	if [ ! -d tests/web/node_modules/puppeteer-core ]; then \
	  (cd tests/web && npm ci --no-audit --no-fund); fi; \
	MARVEK_BIN=$(CURDIR)/$(BUILD)/bin/marvek MARVEK_WEB_ARTIFACTS=$(CURDIR)/$(WEB_BUILD)/artifacts \
	  node --test tests/web/

clean:
	rm -rf $(BUILD)
