# Entry points. `make demo` and `make test` set everything up on a fresh machine first.
SHELL := /bin/bash
PYTHON := .venv/bin/python
RELEASE_TOOLS := build/release/test_tools
ASAN_DIR := build/asan

.PHONY: setup demo test test-cpp test-python stubtest test-asan bench docs format clean

setup:
	@scripts/setup.sh

# The quickstart, then the example model checked, formatted and drawn with the kiv command.
KIV := .venv/bin/kiv
demo: setup
	$(PYTHON) examples/quickstart.py
	@echo; echo '$$ kiv check examples/'; $(KIV) check examples/
	@echo; echo '$$ kiv fmt --diff examples/   (the first lines)'; $(KIV) fmt --diff examples/ | head -n 24
	@echo; echo '$$ kiv diagram examples/ -o build/demo/logistics.svg'; $(KIV) diagram examples/ -o build/demo/logistics.svg
	@echo; echo '$$ kiv docs examples/ -o build/demo/site'; $(KIV) docs examples/ -o build/demo/site
	@echo; echo "Open build/demo/logistics.svg and build/demo/site/index.html in a browser."

test: setup
	@$(MAKE) --no-print-directory test-cpp test-python stubtest

test-cpp:
	build/release/kiv_core_tests --gtest_brief=1

test-python:
	KIV_TEST_TOOLS_DIR=$(RELEASE_TOOLS) $(PYTHON) -m pytest -q tests

stubtest:
	MYPYPATH=src/python $(PYTHON) -m mypy.stubtest kiv_dsl --mypy-config-file pyproject.toml

# The whole suite against a build with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: setup
	PATH="$$PWD/.venv/bin:$$PATH" cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DKIV_SANITIZE=ON -DKIV_BUILD_TESTS=ON -DPython3_EXECUTABLE=$$PWD/$(PYTHON) >/dev/null
	PATH="$$PWD/.venv/bin:$$PATH" cmake --build $(ASAN_DIR)
	$(ASAN_DIR)/kiv_core_tests --gtest_brief=1
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libubsan.so)" \
	  PYTHONPATH=$(ASAN_DIR) KIV_TEST_TOOLS_DIR=$(ASAN_DIR)/test_tools \
	  $(PYTHON) -m pytest -q -p no:cacheprovider tests

# Every Python benchmark once, against the release build (each prints its own table).
BENCHMARKS := ast_bench lower_bench format_bench policy_bench interchange_bench packs_bench authority_bench graph_bench
bench: setup
	@$(PYTHON) -m pip install -q -r bench/requirements.txt
	@for name in $(BENCHMARKS); do echo "== bench/$$name.py"; PYTHONPATH=build/release $(PYTHON) bench/$$name.py || exit 1; done

# The documentation site, warnings as errors, into build/site.
docs: setup
	NO_MKDOCS_2_WARNING=1 $(PYTHON) -m mkdocs build --strict -d build/site

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build

include fuzz/fuzz.mk
