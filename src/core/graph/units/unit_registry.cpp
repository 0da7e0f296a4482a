// The unit registry and its built-in units.
#include "graph/units/unit_registry.h"

#include <initializer_list>

namespace kiv::graph {
namespace {

// One built-in unit in plain text; base_factor is decimal text that is parsed when the registry is
// built.
struct BuiltinUnit {
  const char* symbol;
  const char* name;
  const char* base_factor;
  const char* base_unit;
};

// One dimension, the symbol set as its base unit, and the units registered with it.
struct BuiltinGroup {
  Dimension::Kind dimension;
  const char* base_unit;
  std::initializer_list<BuiltinUnit> units;
};

// Registered in this order at start-up.
const std::initializer_list<BuiltinGroup> kBuiltinGroups = {
    {Dimension::Kind::Mass, "kg",
     {{"kg", "kilogram", "1", "kg"}, {"g", "gram", "0.001", "kg"}, {"lb", "pound", "0.45359237", "kg"}}},
    {Dimension::Kind::Length, "m",
     {{"m", "meter", "1", "m"}, {"cm", "centimeter", "0.01", "m"}, {"in", "inch", "0.0254", "m"}}},
    {Dimension::Kind::Volume, "L", {{"L", "liter", "1", "L"}, {"mL", "milliliter", "0.001", "L"}}},
    {Dimension::Kind::Currency, "USD",
     {{"USD", "US Dollar", "1", "USD"}, {"EUR", "Euro", "1", "EUR"}, {"GBP", "British Pound", "1", "GBP"}}},
    {Dimension::Kind::Time, "s",
     {{"s", "second", "1", "s"},
      {"min", "minute", "60", "s"},
      {"h", "hour", "3600", "s"},
      {"ms", "millisecond", "0.001", "s"},
      {"us", "microsecond", "0.000001", "s"},
      {"ns", "nanosecond", "0.000000001", "s"}}},
    {Dimension::Kind::Count, "units", {{"units", "units", "1", "units"}, {"items", "items", "1", "items"}}},
};

}  // namespace

std::expected<Unit, UnitError> UnitTable::get_unit(std::string_view symbol) const {
  // units_ compares with std::less<>, so the string_view looks up without building a string;
  // matching is case-sensitive, so "ml" does not find "mL".
  auto found = units_.find(symbol);
  if (found == units_.end()) return std::unexpected(UnitError::unit_not_found(std::string(symbol)));
  return found->second;
}

std::expected<void, UnitError> UnitTable::register_unit(const Unit& unit) {
  // Zero is checked first, so a zero-factor duplicate reports ZeroBaseFactor; a zero factor would
  // make convert divide by zero when the unit is the target.
  if (unit.base_factor.is_zero()) return std::unexpected(UnitError::zero_base_factor());
  if (units_.contains(unit.symbol)) return std::unexpected(UnitError::duplicate_unit(unit.symbol));
  units_.emplace(unit.symbol, unit);
  return {};
}

void UnitTable::set_base_unit(const Dimension& dimension, std::string symbol) {
  // Unlike declare_dimension, replaces an earlier base unit.
  base_units_.insert_or_assign(dimension, std::move(symbol));
}

void UnitTable::declare_dimension(const Dimension& dimension) {
  // try_emplace leaves an existing record alone; a new one holds an empty symbol, for which
  // base_unit_of returns a non-null pointer to an empty string.
  base_units_.try_emplace(dimension, std::string());
}

const std::string* UnitTable::base_unit_of(const Dimension& dimension) const {
  auto found = base_units_.find(dimension);
  return found == base_units_.end() ? nullptr : &found->second;
}

Unit UnitTable::unit_from_symbol(std::string_view symbol) const {
  auto found = units_.find(symbol);
  if (found != units_.end()) return found->second;
  std::string text(symbol);
  // An unknown symbol such as "crates" becomes a Count unit with factor 1, with the symbol itself
  // as its name and base unit, and it is not registered.
  return Unit{text, text, Dimension(Dimension::Kind::Count), util::Decimal::from_int(1), text};
}

UnitRegistry::UnitRegistry() {
  // Each group sets its base unit before registering its units. A factor that fails to parse skips
  // that unit, and register_unit errors are discarded, so a repeated symbol would keep the first
  // registration.
  for (const BuiltinGroup& group : kBuiltinGroups) {
    Dimension dimension(group.dimension);
    table_.set_base_unit(dimension, group.base_unit);
    for (const BuiltinUnit& builtin : group.units) {
      auto factor = util::Decimal::parse(builtin.base_factor);
      if (!factor) continue;
      (void)table_.register_unit(Unit{builtin.symbol, builtin.name, dimension, *factor, builtin.base_unit});
    }
  }
}

UnitRegistry& UnitRegistry::global() {
  // Never destroyed: units stay registered for the life of the process.
  static UnitRegistry* registry = new UnitRegistry();
  return *registry;
}

LockError UnitRegistry::poison_error() {
  return {"poisoned lock: another operation failed while holding it"};
}

}  // namespace kiv::graph
