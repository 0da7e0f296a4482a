// Line-oriented calculator over kiv::util::Decimal, driven by the Python suite to compare
// decimal results with Python's decimal module. Each input line is "op a [b]":
//   add|sub|mul|div a b   -> result text or "error: {message}"
//   cmp a b               -> -1, 0 or 1
//   parse a               -> canonical text or "error: {message}"
//   fromdouble a          -> from_double of a Python float repr ("0.1", "1e-30", "nan")
// and produces exactly one output line.
#include <charconv>
#include <iostream>
#include <sstream>
#include <string>

#include "util/decimal.h"

namespace {

using kiv::util::Decimal;
using kiv::util::DecimalError;

std::string show(const std::expected<Decimal, DecimalError>& result) {
  return result ? result->to_string() : "error: " + result.error().message;
}

std::string parse_double_operand(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) {
    return "error: unreadable float " + text;
  }
  return show(Decimal::from_double(value));
}

std::string evaluate(const std::string& line) {
  std::istringstream fields(line);
  std::string operation, left_text, right_text;
  fields >> operation >> left_text >> right_text;
  if (operation == "parse") return show(Decimal::parse(left_text));
  if (operation == "fromdouble") return parse_double_operand(left_text);

  const auto left = Decimal::parse(left_text);
  const auto right = Decimal::parse(right_text);
  if (!left || !right) return "error: bad operand in: " + line;
  if (operation == "add") return show(left->add(*right));
  if (operation == "sub") return show(left->sub(*right));
  if (operation == "mul") return show(left->mul(*right));
  if (operation == "div") return show(left->div(*right));
  if (operation == "cmp") {
    const auto order = *left <=> *right;
    return order < 0 ? "-1" : order > 0 ? "1" : "0";
  }
  return "error: unknown operation " + operation;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) std::cout << evaluate(line) << '\n';
  return 0;
}
