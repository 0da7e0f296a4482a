// Running totals of the decimal values an aggregation reduces: sum, smallest, largest
// and count, and the result each aggregate function takes from them.
#pragma once

#include <cstddef>
#include <optional>

#include "policy/evaluation/evaluation_error.h"
#include "policy/operators.h"
#include "util/decimal.h"
#include "util/json.h"

namespace kiv::policy {

class DecimalTotals {
 public:
  // "Decimal overflow in {FUNCTION}: {error}" when the running sum leaves the range.
  Evaluated<void> add(const util::Decimal& value, AggregateFunction function);

  // Sum: the total (0 without values); Min, Max: the extreme value, Avg: the mean (null
  // without values). Results are JSON numbers. Count is not computed here.
  Evaluated<util::Json> result(AggregateFunction function) const;

  size_t count() const { return count_; }

 private:
  size_t count_ = 0;
  util::Decimal sum_;
  std::optional<util::Decimal> min_;
  std::optional<util::Decimal> max_;
};

}  // namespace kiv::policy
