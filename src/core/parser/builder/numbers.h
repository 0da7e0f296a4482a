// Conversions of number tokens ("-"? digits ("." digits)?) into the values each place of the
// language holds, each with the error its place reports.
#pragma once

#include <cstdint>
#include <string_view>

#include "parser/builder/build_context.h"
#include "util/decimal.h"

namespace kiv::parser::builder {

// Flow quantities, unit factors, metric thresholds and targets, quantity literals:
// InvalidQuantity "Invalid decimal: {text}".
Built<util::Decimal> parse_decimal(std::string_view text);

// Policy priorities, a signed 32-bit integer: InvalidQuantity "Invalid number: {text}".
Built<int32_t> parse_priority(std::string_view text);

// Amounts of metric refresh intervals and windows, an unsigned 64-bit integer:
// GrammarError "Invalid integer: {text}".
Built<uint64_t> parse_duration_amount(std::string_view text);

// The amount of a window clause inside an expression: a signed 32-bit integer
// (InvalidQuantity "Invalid number: {text}") that must not be negative.
Built<uint64_t> parse_window_amount(std::string_view text);

// Number literals of expressions and numbers in annotation values: the decimal's nearest
// double.
Built<double> parse_number_value(std::string_view text);

}  // namespace kiv::parser::builder
