// Decimal reductions of aggregations.
#include "policy/expansion/decimal_totals.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "policy/evaluation/runtime_values.h"

namespace kiv::policy {

// Every value is counted and updates the smallest and largest, but only Sum and Avg add it into
// the running sum, so only those two functions can fail here.
Evaluated<void> DecimalTotals::add(const util::Decimal& value, AggregateFunction function) {
  ++count_;
  if (function == AggregateFunction::Sum || function == AggregateFunction::Avg) {
    auto sum = sum_.add(value);
    // On overflow the error is returned with count_ already raised and sum_, min_ and max_ left as
    // they were before this value.
    if (!sum) {
      return evaluation_failure(
          fmt::format("Decimal overflow in {}: {}", display_token(function), sum.error().message));
    }
    sum_ = *sum;
  }
  if (!min_ || value < *min_) min_ = value;
  if (!max_ || value > *max_) max_ = value;
  return {};
}

Evaluated<util::Json> DecimalTotals::result(AggregateFunction function) const {
  switch (function) {
    case AggregateFunction::Sum:
      return decimal_to_json(sum_);
    case AggregateFunction::Min:
      return min_ ? decimal_to_json(*min_) : util::Json();
    case AggregateFunction::Max:
      return max_ ? decimal_to_json(*max_) : util::Json();
    case AggregateFunction::Avg: {
      if (count_ == 0) return util::Json();
      // The mean is taken only when the result is asked for, by dividing the whole sum by the
      // count; for example, values 1, 2 and 4 give 7 / 3, and this division can itself fail.
      auto mean = sum_.div(util::Decimal::from_int(static_cast<int64_t>(count_)));
      if (!mean) return evaluation_failure(fmt::format("Decimal overflow in AVG: {}", mean.error().message));
      return decimal_to_json(*mean);
    }
    case AggregateFunction::Count:
      return util::Json(static_cast<uint64_t>(count_));
  }
  // A function value that the switch does not name yields null.
  return util::Json();
}

}  // namespace kiv::policy
