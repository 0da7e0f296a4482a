// Pipeline benchmark: the stages from source text to graph, each timed on its own.
//
//   pipeline_bench FILE [REPEATS]
//
// For the best of REPEATS runs (by total processor time) it prints the processor time of
// each stage -- matching the text into a parse tree, building the syntax tree, lowering it
// into a graph, writing the syntax tree's JSON, formatting, and freeing the tree and the
// graph -- with the throughput in MB/s of source, then the peak resident memory above the
// process baseline per source byte. Run one size per process, so the peak is its own.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "formatter/format_source.h"
#include "parser/ast/ast_json.h"
#include "parser/builder/builder.h"
#include "parser/lowering/lower.h"
#include "parser/parse_source.h"

namespace {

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

struct Stages {
  double match = 0, build = 0, free_tree = 0, lower = 0, free_graph = 0, json = 0, format = 0;
  double total() const { return match + build + free_tree + lower + free_graph; }
};

template <class Work>
double timed(Work&& work) {
  const double start = cpu_seconds();
  work();
  return cpu_seconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pipeline_bench FILE [REPEATS] [syntax-tree]\n");
    return 2;
  }
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  // With "syntax-tree", only the stages from source to syntax tree run (for profiling them).
  const bool syntax_tree_only = argc > 3 && std::string_view(argv[3]) == "syntax-tree";
  const size_t baseline = peak_resident_bytes();
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  std::ostringstream contents;
  contents << file.rdbuf();
  const std::string text = std::move(contents).str();

  std::optional<Stages> best;
  for (int run = 0; run < repeats; ++run) {
    Stages stages;
    std::optional<kiv::parser::ParseTree> tree;
    stages.match = timed([&] { tree.emplace(*kiv::parser::parse_program(text)); });
    std::optional<kiv::parser::Ast> ast;
    stages.build = timed([&] { ast.emplace(*kiv::parser::build_ast(*tree)); });
    stages.free_tree = timed([&] { tree.reset(); });
    if (syntax_tree_only) {
      if (!best || stages.total() < best->total()) best = stages;
      continue;
    }
    std::optional<kiv::graph::Graph> graph;
    stages.lower = timed([&] {
      auto lowered = kiv::parser::lower(*ast);
      if (!lowered) {
        std::fprintf(stderr, "%s\n", lowered.error().to_string().c_str());
        std::exit(1);
      }
      graph.emplace(std::move(*lowered));
    });
    stages.json = timed([&] { (void)kiv::parser::ast_to_json(*ast); });
    stages.free_graph = timed([&] {
      graph.reset();
      ast.reset();
    });
    stages.format = timed([&] { (void)kiv::formatter::format_source(text, {}); });
    if (!best || stages.total() < best->total()) best = stages;
  }
  const double megabytes = static_cast<double>(text.size()) / 1e6;
  auto row = [&](const char* name, double seconds) {
    std::printf("%-28s %9.1f ms %9.1f MB/s\n", name, seconds * 1000, megabytes / seconds);
  };
  std::printf("%.1f MB, best of %d runs (processor time)\n", megabytes, repeats);
  row("match (parse tree)", best->match);
  row("build (syntax tree)", best->build);
  row("free parse tree", best->free_tree);
  row("source to syntax tree", best->match + best->build + best->free_tree);
  if (syntax_tree_only) return 0;
  row("lower (graph)", best->lower);
  row("free syntax tree and graph", best->free_graph);
  row("source to graph", best->total());
  row("syntax-tree JSON", best->json);
  row("format", best->format);
  std::printf("peak memory above baseline: %.1f bytes per source byte\n",
              static_cast<double>(peak_resident_bytes() - baseline) / static_cast<double>(text.size()));
  return 0;
}
