// The spellings the printer uses for texts, values and expressions, each of which reads
// back to the same value.
#pragma once

#include <string>
#include <string_view>

#include "policy/expression.h"
#include "util/json.h"

namespace kiv::formatter {

// A string literal: tab, line feed, carriage return, double quote and backslash escaped.
void append_quoted(std::string& out, std::string_view text);

// A number as the grammar's number token: never an exponent.
void append_number(std::string& out, double value);

// An annotation value (string, boolean, number, array of strings, object of values) in
// the grammar's annotation-value form.
void append_annotation_value(std::string& out, const util::Json& value);

// A mapping field value as compact JSON, numbers without exponents.
void append_compact_value(std::string& out, const util::Json& value);

// An expression in its source form, number literals without exponents.
void append_expression(std::string& out, const policy::Expression& expression);

}  // namespace kiv::formatter
