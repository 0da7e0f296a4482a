// Unit conversion through base factors.
#include "graph/units/conversion.h"

namespace kiv::graph {

std::expected<util::Decimal, UnitError> convert(const util::Decimal& value, const Unit& from,
                                                const Unit& to) {
  if (!(from.dimension == to.dimension)) {
    return std::unexpected(UnitError::incompatible_dimensions(from.dimension, to.dimension));
  }
  // All built-in currencies have base factor 1, so the factors alone would turn USD into EUR at
  // one to one; only the same symbol on both sides may convert.
  if (from.dimension.kind() == Dimension::Kind::Currency && from.symbol != to.symbol) {
    return std::unexpected(UnitError::conversion_not_defined(from.symbol, to.symbol));
  }
  auto failure = [&](const util::DecimalError& error) {
    return UnitError::arithmetic_failure(value.to_string(), from.symbol, to.symbol, error.message);
  };
  // For 2 lb to g: 2 × 0.45359237 = 0.90718474 kg, then ÷ 0.001 gives 907.18474 g.
  auto in_base = value.mul(from.base_factor);
  if (!in_base) return std::unexpected(failure(in_base.error()));
  auto result = in_base->div(to.base_factor);
  if (!result) return std::unexpected(failure(result.error()));
  return *result;
}

}  // namespace kiv::graph
