// The mutable state of one match: input, position, the tree being built, the failure
// tracker and the nesting depth. A match stops early (aborts) when the input nests deeper
// than the limit or the tree outgrows its 32-bit indices; every combinator then fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser/peg/failure_tracker.h"
#include "parser/peg/node_buffer.h"
#include "util/cancellation.h"

namespace kiv::parser::peg {

enum class Abort : uint8_t { None, NestingTooDeep, TreeTooLarge };

struct MatchState {
  MatchState(std::string_view input, size_t max_nesting)
      : text(input.data()), size(input.size()), nesting_limit(max_nesting) {}

  // The byte at the position, or 256 at the end of the input.
  unsigned peek() const { return pos < size ? static_cast<unsigned char>(text[pos]) : 256u; }
  size_t remaining() const { return size - pos; }

  bool aborted() const { return abort != Abort::None; }
  void stop(Abort reason) {
    if (aborted()) return;
    abort = reason;
    abort_position = pos;
  }

  // One rule attempt; a long match stays interruptible (util/cancellation.h).
  void step() { cancellation.step(); }

  const char* text;
  size_t size;
  size_t pos = 0;
  NodeBuffer nodes;
  FailureTracker tracker;
  size_t depth = 0;
  size_t nesting_limit;
  Abort abort = Abort::None;
  size_t abort_position = 0;
  util::CancellationCounter cancellation;
};

}  // namespace kiv::parser::peg
