// Normalization benchmark: long chains of one operator, built in memory.
//
//   normalize_bench [SIZE ...]      (default 1000 10000 100000 1000000)
//
// Two shapes per size: a left-deep AND of SIZE distinct variables given in reverse key
// order, and an AND of SIZE clauses `(v OR w)` each followed by its variable (every clause
// is absorbed, the repeated variables collapse). Prints one line per shape and size: the
// operand count, the best on-CPU seconds of three runs, and operands per CPU second.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "policy/normalization/normalize.h"

namespace {

using kiv::policy::BinaryOp;
using E = kiv::policy::Expression;

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

E reversed_chain(size_t size) {
  E chain = E::variable(fmt::format("v{:07}", size - 1));
  for (size_t index = size - 1; index-- > 0;) {
    chain = E::binary(BinaryOp::And, std::move(chain), E::variable(fmt::format("v{:07}", index)));
  }
  return chain;
}

E absorbed_clauses(size_t size) {
  E chain = E::binary(BinaryOp::Or, E::variable("v0"), E::variable("w"));
  for (size_t index = 0; index < size; ++index) {
    if (index > 0) {
      chain = E::binary(BinaryOp::And, std::move(chain),
                        E::binary(BinaryOp::Or, E::variable(fmt::format("v{}", index)), E::variable("w")));
    }
    chain = E::binary(BinaryOp::And, std::move(chain), E::variable(fmt::format("v{}", index)));
  }
  return chain;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1000, 10000, 100000, 1000000};
  std::printf("%-18s %10s %10s %14s\n", "shape", "operands", "cpu (s)", "operands/s");
  for (const auto& [name, build] :
       {std::pair{"reversed chain", &reversed_chain}, std::pair{"absorbed clauses", &absorbed_clauses}}) {
    for (size_t size : sizes) {
      double best = 0;
      for (int run = 0; run < 3; ++run) {
        E expression = build(size);
        const double start = cpu_seconds();
        E normalized = kiv::policy::normalize(std::move(expression));
        const double elapsed = cpu_seconds() - start;
        if (run == 0 || elapsed < best) best = elapsed;
      }
      std::printf("%-18s %10zu %10.4f %14.0f\n", name, size, best, static_cast<double>(size) / best);
    }
  }
  return 0;
}
