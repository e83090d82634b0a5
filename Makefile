# make run | make test | make setup — thin wrappers over scripts/ and CMake.
BUILD ?= build
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory

.PHONY: setup configure build appdir deb run test bench clean

setup:
	@scripts/setup

configure: setup
	@mkdir -p $(BUILD) && cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo > $(BUILD)/configure.log 2>&1 || (cat $(BUILD)/configure.log; exit 1)

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

# The self-contained application directory and its tarball (build/Quorvane.AppDir, .tar.gz).
appdir: build
	@packaging/make-appdir $(BUILD)

# The Debian packages of the client and the reference server (build/deb/*.deb).
deb: build
	@packaging/deb/make-deb $(BUILD)

run: build
	@scripts/run-demo $(BUILD)

# CTest's summary is the last thing printed (the clean-root tests install the application
# directory and the Debian packages).
test: appdir deb
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

bench: build
	@scripts/bench $(BUILD)

clean:
	rm -rf $(BUILD)
