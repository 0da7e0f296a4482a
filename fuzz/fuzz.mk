# libFuzzer runs of every reader of the core (included by the root Makefile).
#
#   make fuzz                      build every target, run each for FUZZ_SECONDS
#   make fuzz FUZZ_SECONDS=600     longer runs
#   make fuzz-parse                one target (fuzz-<name> for fuzz/fuzz_<name>.cpp)
#   make fuzz-build                only build them
#
# New corpus entries go to build/fuzz/corpus/<target>, crash, timeout and leak inputs to
# build/fuzz/artifacts/<target>/; the repository's seeds under fuzz/corpus/ are only read.
# FUZZ_FLAGS adds libFuzzer flags (for example -jobs=2 or -ignore_crashes=1 -fork=1).

FUZZ_DIR := build/fuzz
FUZZ_CXX ?= clang++-16
FUZZ_SECONDS ?= 60
FUZZ_FLAGS ?=
FUZZ_NAMES := parse format policy_json expression_json calm_import pack_json pack_build authority \
  registry_toml keys
FUZZ_PACKAGES := clang-16 libclang-rt-16-dev

# Largest input per target, and the dictionary each uses (the source grammar's words for
# the two source readers).
fuzz_max_len = $(if $(filter parse format,$(1)),8192,$(if $(filter keys registry_toml,$(1)),4096,16384))
fuzz_dict = $(if $(filter parse format,$(1)),fuzz/dict/kiv_source.dict,fuzz/dict/fuzz_$(1).dict)

.PHONY: fuzz fuzz-build fuzz-toolchain $(addprefix fuzz-,$(FUZZ_NAMES))

fuzz-toolchain:
	@missing=(); for package in $(FUZZ_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' "$$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$$package"); \
	done; \
	if [ $${#missing[@]} -gt 0 ]; then \
	  echo "Installing system packages: $${missing[*]}"; \
	  if [ "$$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi; \
	  "$${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
	  "$${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$${missing[@]}" >/dev/null; \
	fi

fuzz-build: fuzz-toolchain
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DKIV_BUILD_MODULE=OFF \
	  -DKIV_BUILD_TESTS=OFF -DKIV_SANITIZE=OFF -DKIV_BUILD_FUZZERS=ON >/dev/null
	cmake --build $(FUZZ_DIR)

# One run of a target: its seeds and dictionary, the new corpus and artifacts under build/.
$(addprefix fuzz-,$(FUZZ_NAMES)): fuzz-%: fuzz-build
	@mkdir -p $(FUZZ_DIR)/corpus/fuzz_$* $(FUZZ_DIR)/artifacts/fuzz_$*
	@echo "== fuzz_$* for $(FUZZ_SECONDS) s"
	ASAN_OPTIONS=$${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=$${UBSAN_OPTIONS:-print_stacktrace=1} \
	ASAN_SYMBOLIZER_PATH=$$(command -v llvm-symbolizer-16 || echo /usr/lib/llvm-16/bin/llvm-symbolizer) \
	  $(FUZZ_DIR)/fuzz_$* $(FUZZ_DIR)/corpus/fuzz_$* fuzz/corpus/fuzz_$* \
	  $(if $(wildcard $(call fuzz_dict,$*)),-dict=$(call fuzz_dict,$*)) \
	  -max_len=$(call fuzz_max_len,$*) -timeout=10 -rss_limit_mb=4096 -max_total_time=$(FUZZ_SECONDS) \
	  -artifact_prefix=$(FUZZ_DIR)/artifacts/fuzz_$*/ -print_final_stats=1 $(FUZZ_FLAGS)

# Every target in turn; a target that finds something does not stop the others, but the
# run fails at the end.
fuzz: fuzz-build
	@failed=(); for name in $(FUZZ_NAMES); do \
	  $(MAKE) --no-print-directory -o fuzz-build -o fuzz-toolchain fuzz-$$name || failed+=("$$name"); \
	done; \
	if [ $${#failed[@]} -gt 0 ]; then echo "fuzz: findings in: $${failed[*]} (see $(FUZZ_DIR)/artifacts/)"; exit 1; fi
