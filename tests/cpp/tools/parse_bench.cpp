// Parse benchmark: text to parse tree throughput on one core, tree size and peak memory.
//
//   parse_bench FILE [REPEATS]
//
// Prints one line: bytes, repeats, best wall-clock seconds and MB/s, best on-CPU seconds
// and MB/s (the figure that counts on a shared machine, where the wall clock includes time
// spent waiting for a core), nodes, tree bytes per source byte, and peak resident memory
// above the process baseline per source byte (the source text itself included). Run one
// size per process, so the peak belongs to that size.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "parser/parse_source.h"

namespace {

// Peak resident set size of this process so far, in bytes.
size_t peak_resident_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<size_t>(usage.ru_maxrss) * 1024;
}

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool read_file(const char* path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream contents;
  contents << file.rdbuf();
  text = std::move(contents).str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: parse_bench FILE [REPEATS]\n");
    return 2;
  }
  int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  size_t baseline = peak_resident_bytes();
  std::string text;
  if (!read_file(argv[1], text)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  text.shrink_to_fit();

  double best = 1e300;
  double best_cpu = 1e300;
  size_t nodes = 0;
  size_t tree_bytes = 0;
  for (int i = 0; i < repeats; ++i) {
    auto started = std::chrono::steady_clock::now();
    double cpu_started = cpu_seconds();
    auto tree = kiv::parser::parse_program(text);
    double cpu = cpu_seconds() - cpu_started;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!tree) {
      std::fprintf(stderr, "%s\n", tree.error().to_string().c_str());
      return 1;
    }
    best = std::min(best, seconds);
    best_cpu = std::min(best_cpu, cpu);
    nodes = tree->node_count();
    tree_bytes = tree->memory_bytes();
  }
  size_t peak = peak_resident_bytes();
  double size = static_cast<double>(text.size());
  std::printf(
      "bytes=%zu repeats=%d best_s=%.4f mb_per_s=%.1f cpu_s=%.4f cpu_mb_per_s=%.1f nodes=%zu "
      "tree_bytes_per_byte=%.2f peak_bytes_per_byte=%.2f\n",
      text.size(), repeats, best, size / best / 1e6, best_cpu, size / best_cpu / 1e6, nodes,
      static_cast<double>(tree_bytes) / size, static_cast<double>(peak - std::min(peak, baseline)) / size);
  return 0;
}
