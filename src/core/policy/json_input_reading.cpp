// Scalar field readers and nesting bookkeeping of the expression and policy JSON readers.
#include "policy/json_input_reading.h"

#include <vector>

namespace kiv::policy::json_input {

Status enter_container(size_t depth) {
  // Entering a container raises the count to depth + 1. With a limit L, depth L - 1 passes and
  // depth L fails.
  if (depth + 1 > util::kJsonMaxDepth) return fail(recursion_limit_exceeded());
  return {};
}

bool nests_deeper_than(const util::Json& value, size_t limit) {
  // An explicit stack of (value, enclosing containers) pairs stands in for recursion.
  std::vector<std::pair<const util::Json*, size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    // A container inside d containers sits at level d + 1. For example, with limit 1, [[1]] passes
    // at the outer level and fails at the inner one, since 2 > 1.
    if (depth + 1 > limit) return true;
    // Iterating an object yields its member values, not its keys.
    for (const util::Json& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

Result<std::string> read_string(const util::Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<util::Decimal> read_decimal(const util::Json& value) {
  constexpr std::string_view kExpected = "a decimal number";
  std::expected<util::Decimal, util::DecimalError> decimal;
  if (value.is_string()) {
    decimal = util::Decimal::parse(value.get_ref<const std::string&>());
  } else if (value.is_number_unsigned()) {
    decimal = util::Decimal::from_parts(false, value.get<uint64_t>(), 0);
  } else if (value.is_number_integer()) {
    decimal = util::Decimal::from_int(value.get<int64_t>());
  } else if (value.is_number_float()) {
    decimal = util::Decimal::from_double(value.get<double>());
  } else {
    return fail(invalid_type(value, kExpected));
  }
  // A failed conversion becomes an "invalid value" message that carries the decimal error's text
  // as the reason.
  if (!decimal) return fail(invalid_value_because(value, kExpected, decimal.error().message));
  return *decimal;
}

Result<util::Uuid> read_uuid(const util::Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a UUID string"));
  auto uuid = util::Uuid::parse(value.get_ref<const std::string&>());
  if (!uuid) return fail(uuid_parse_failed(uuid.error().message));
  return *uuid;
}

}  // namespace kiv::policy::json_input
