# The two commands of the README.
BUILD := build
JOBS := $(shell nproc)

.PHONY: run test build deps test-deps

run: deps build
	./$(BUILD)/marlune

test: test-deps build
	cd $(BUILD) && ctest --output-on-failure -j 2

deps:
	bash scripts/deps.sh

test-deps:
	bash scripts/deps.sh test

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
