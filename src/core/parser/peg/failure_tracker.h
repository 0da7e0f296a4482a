// Furthest-failure tracking: where named rules failed (or, inside a negative lookahead,
// succeeded), so that a mismatch is reported at the furthest point the matcher reached with
// the rules that were expected (or unexpected) there.
//
// A rule attempt at position p takes a Mark when it starts and calls record() when its
// outcome is one to record. The record then follows these rules:
//   - if the attempt's inner rules made exactly one recording at p, that one stays (it is
//     the more specific rule) and this rule is not added;
//   - otherwise, if p is the furthest position, the inner recordings at p are dropped and
//     this rule is added;
//   - if p lies beyond the furthest position, both lists restart at p with this rule;
//   - if p lies before it, nothing changes.
#pragma once

#include <cstddef>
#include <vector>

#include "parser/rule.h"

namespace kiv::parser::peg {

class FailureTracker {
 public:
  struct Mark {
    size_t expected_size;
    size_t unexpected_size;
    size_t recordings;  // recordings at the attempt's position when it started
  };

  Mark mark(size_t position) const {
    if (position != furthest_) return {0, 0, 0};
    return {expected_.size(), unexpected_.size(), expected_.size() + unexpected_.size()};
  }

  // `unexpected`: the rule succeeded inside a negative lookahead.
  void record(Rule rule, size_t position, const Mark& mark, bool unexpected);

  size_t furthest() const { return furthest_; }
  // Both lists sorted by rule ordinal, without duplicates.
  std::vector<Rule> expected() const;
  std::vector<Rule> unexpected() const;

 private:
  size_t recordings_at(size_t position) const {
    return position == furthest_ ? expected_.size() + unexpected_.size() : 0;
  }

  size_t furthest_ = 0;
  std::vector<Rule> expected_;
  std::vector<Rule> unexpected_;
};

}  // namespace kiv::parser::peg
