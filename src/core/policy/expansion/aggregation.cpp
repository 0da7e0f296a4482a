// Aggregations (COUNT/SUM/MIN/MAX/AVG over a collection, with an optional field and
// filter) and aggregation comprehensions (a predicate, a projection, an optional time
// window and an optional target unit).
#include <fmt/format.h>

#include <cctype>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "graph/units/conversion.h"
#include "graph/units/unit_registry.h"
#include "policy/evaluation/runtime_values.h"
#include "policy/expansion/decimal_totals.h"
#include "policy/expansion/expander.h"
#include "util/echo.h"
#include "util/timestamp.h"

namespace kiv::policy {
namespace {

using util::Decimal;
using util::Json;

// The decimal an aggregation item contributes under its field: a number (through its
// double) or a text that parses as a decimal; nothing otherwise.
std::optional<Decimal> field_contribution(const Json& value) {
  if (value.is_number()) {
    const double number = value.get<double>();
    // A double below 1e-11 may print with more than 28 fractional digits, which no
    // decimal holds; such a text does not parse, so the item contributes nothing.
    if (number != 0 && std::abs(number) < 1e-11) {
      auto parsed = Decimal::parse(util::format_plain_double(number));
      return parsed ? std::optional<Decimal>(*parsed) : std::nullopt;
    }
    auto converted = Decimal::from_double(number);
    return converted ? std::optional<Decimal>(*converted) : std::nullopt;
  }
  if (value.is_string()) {
    auto parsed = Decimal::parse(value.get_ref<const std::string&>());
    return parsed ? std::optional<Decimal>(*parsed) : std::nullopt;
  }
  return std::nullopt;
}

std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

std::optional<int64_t> window_unit_seconds(std::string_view unit) {
  const std::string lowered = lower_ascii(unit);
  if (lowered == "second" || lowered == "seconds") return 1;
  if (lowered == "minute" || lowered == "minutes") return 60;
  if (lowered == "hour" || lowered == "hours") return 3600;
  if (lowered == "day" || lowered == "days") return 86400;
  return std::nullopt;
}

// The earliest instant a windowed comprehension keeps: now minus the window.
Evaluated<util::Timestamp> window_cutoff(const WindowSpec& window) {
  if (window.duration > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return evaluation_failure(fmt::format("Window duration {} exceeds supported range", window.duration));
  }
  std::optional<int64_t> unit_seconds = window_unit_seconds(window.unit);
  if (!unit_seconds) {
    return evaluation_failure(
        fmt::format("Invalid window unit '{}' in aggregation window", util::echo(window.unit)));
  }
  int64_t seconds = 0;
  if (__builtin_mul_overflow(static_cast<int64_t>(window.duration), *unit_seconds, &seconds)) {
    return evaluation_failure(fmt::format("Window duration {} {} exceeds supported range", window.duration,
                                          util::echo(window.unit)));
  }
  auto cutoff = util::Timestamp::now().plus(-seconds);
  if (!cutoff) {
    return evaluation_failure(fmt::format("Window of {} {} reaches outside the supported time range: {}",
                                          window.duration, util::echo(window.unit), cutoff.error().message));
  }
  return *cutoff;
}

// Whether an item's "timestamp" (or, when absent, "created_at") is at or after `cutoff`.
bool within_window(const Item& item, const util::Timestamp& cutoff) {
  const Json value = item.to_json();
  if (!value.is_object()) return false;
  auto stamp = value.find("timestamp");
  if (stamp == value.end()) stamp = value.find("created_at");
  if (stamp == value.end() || !stamp->is_string()) return false;
  auto instant = util::Timestamp::parse(stamp->get_ref<const std::string&>());
  return instant && *instant >= cutoff;
}

Evaluated<void> convert_values(std::vector<Decimal>& values, const std::string& source, const std::string& target);

// The values a comprehension's projection yields, read as decimals one by one (values
// that are not numeric are skipped) and reduced as they come. The outcome is what reading
// them all first and then reducing them would give: the first reading error in order wins
// over any reduction error, and without a target unit nothing is kept per value. With a
// target unit every value is converted from the unit of the first quantity, so the values
// are kept until that is known.
class ProjectedValues {
 public:
  ProjectedValues(AggregateFunction function, const std::optional<std::string>& target_unit)
      : function_(function), target_unit_(target_unit) {}

  void take(const Json& value) {
    if (read_error_) return;
    std::expected<Decimal, util::DecimalError> decimal = std::unexpected(util::DecimalError{});
    if (value.is_number()) {
      decimal = decimal_from_number(value);
    } else if (value.is_string()) {
      decimal = Decimal::parse(value.get_ref<const std::string&>());
    } else if (value.is_object()) {
      auto unit = value.find("__quantity_unit");
      if (!source_unit_ && unit != value.end() && unit->is_string()) source_unit_ = unit->get<std::string>();
      auto quantity = value.find("__quantity_value");
      if (quantity == value.end()) return;
      if (!quantity->is_string()) {
        read_error_ = EvaluationError{"Quantity value must be a string"};
        return;
      }
      decimal = Decimal::parse(quantity->get_ref<const std::string&>());
    } else {
      return;
    }
    if (!decimal) {
      read_error_ = EvaluationError{decimal.error().message};
      return;
    }
    ++read_;
    if (target_unit_) {
      kept_.push_back(*decimal);
    } else {
      add(*decimal);
    }
  }

  Evaluated<Json> finish() {
    if (read_error_) return std::unexpected(std::move(*read_error_));
    if (read_ == 0) return Json();
    if (target_unit_) {
      if (source_unit_) {
        auto converted = convert_values(kept_, *source_unit_, *target_unit_);
        if (!converted) return std::unexpected(std::move(converted.error()));
      }
      for (const Decimal& value : kept_) add(value);
    }
    if (total_error_) return std::unexpected(std::move(*total_error_));
    return totals_.result(function_);
  }

 private:
  void add(const Decimal& value) {
    if (total_error_) return;
    if (auto added = totals_.add(value, function_); !added) total_error_ = std::move(added.error());
  }

  AggregateFunction function_;
  const std::optional<std::string>& target_unit_;
  std::optional<std::string> source_unit_;
  std::optional<EvaluationError> read_error_;
  std::optional<EvaluationError> total_error_;
  size_t read_ = 0;
  std::vector<Decimal> kept_;  // only with a target unit
  DecimalTotals totals_;
};

// Converts every value from `source` to `target` through the unit registry.
Evaluated<void> convert_values(std::vector<Decimal>& values, const std::string& source,
                               const std::string& target) {
  auto converted = graph::UnitRegistry::global().read([&](const graph::UnitTable& table) -> Evaluated<void> {
    auto from = table.get_unit(source);
    if (!from) return evaluation_failure(from.error().message);
    auto to = table.get_unit(target);
    if (!to) return evaluation_failure(to.error().message);
    for (Decimal& value : values) {
      auto result = graph::convert(value, *from, *to);
      if (!result) return evaluation_failure(result.error().message);
      value = *result;
    }
    return {};
  });
  if (!converted) return evaluation_failure("Failed to lock unit registry: " + converted.error().message);
  return *converted;
}

}  // namespace

Evaluated<Json> Expander::aggregate(const Expression::Aggregation& node) {
  auto collection = resolve_collection(node.collection, graph_, bindings_);
  if (!collection) return std::unexpected(std::move(collection.error()));
  if (node.function != AggregateFunction::Count && !node.field) {
    return evaluation_failure(fmt::format("{} requires a field specification", name_of(node.function)));
  }
  const std::string_view implicit = collection->implicit_variable();
  DecimalTotals totals;
  size_t kept = 0;
  auto reduced = collection->for_each([&](const Item& item) -> Evaluated<void> {
    if (node.filter) {
      auto holds = holds_for(*node.filter, implicit, item, false);
      if (!holds || !*holds) return {};  // a filter that fails drops the item
    }
    ++kept;
    if (node.function == AggregateFunction::Count) return {};
    std::optional<Decimal> contribution = field_contribution(item.member(*node.field));
    if (!contribution) return {};
    return totals.add(*contribution, node.function);
  });
  if (!reduced) return std::unexpected(std::move(reduced.error()));
  if (node.function == AggregateFunction::Count) return Json(static_cast<uint64_t>(kept));
  return totals.result(node.function);
}

Evaluated<Json> Expander::comprehend(const Expression::AggregationComprehension& node) {
  auto collection = resolve_collection(node.collection, graph_, bindings_);
  if (!collection) return std::unexpected(std::move(collection.error()));
  std::optional<util::Timestamp> cutoff;
  if (node.window) {
    auto window = window_cutoff(*node.window);
    if (!window) return std::unexpected(std::move(window.error()));
    cutoff = *window;
  }
  // A count whose projection is the item itself needs no item's value: each kept item
  // yields a literal.
  const auto* projected_variable = node.projection.get_if<Expression::Variable>();
  const bool counts_items = node.function == AggregateFunction::Count && projected_variable != nullptr &&
                            projected_variable->name == node.variable;
  size_t count = 0;
  ProjectedValues values(node.function, node.target_unit);
  auto collected = collection->for_each([&](const Item& item) -> Evaluated<void> {
    if (cutoff && !within_window(item, *cutoff)) return {};
    Bindings::Scope scope(bindings_, node.variable, item, false);
    auto predicate = expand(node.predicate);
    if (!predicate) return std::unexpected(std::move(predicate.error()));
    if (!predicate->is_literal_bool(true)) return {};
    if (counts_items) {
      ++count;
      return {};
    }
    auto projection = expand(node.projection);
    if (!projection) return std::unexpected(std::move(projection.error()));
    if (const Json* literal = projection->literal_value()) {
      ++count;
      if (node.function != AggregateFunction::Count) values.take(*literal);
      return {};
    }
    if (projection->kind() == ExpandedNode::Kind::Original) {
      if (const auto* quantity = projection->original_node().get_if<Expression::QuantityLiteral>()) {
        ++count;
        if (node.function != AggregateFunction::Count) values.take(quantity_object(quantity->value, quantity->unit));
        return {};
      }
    }
    return evaluation_failure("Projection in aggregation comprehension must reduce to a literal");
  });
  if (!collected) return std::unexpected(std::move(collected.error()));
  if (node.function == AggregateFunction::Count) return Json(static_cast<uint64_t>(count));
  return values.finish();
}

}  // namespace kiv::policy
