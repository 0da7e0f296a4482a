// Units: dimensions, the registry with its built-ins, conversion, duration unit words.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "graph/units/conversion.h"
#include "graph/units/duration_unit.h"
#include "graph/units/unit_registry.h"
#include "util/json.h"

namespace kiv::graph {
namespace {

// Parses a decimal literal and dereferences the result without a check, so every text passed in
// must parse.
util::Decimal dec(const char* text) { return *util::Decimal::parse(text); }

Unit registered(const char* symbol) {
  // read wraps the lambda's result, itself an expected from get_unit, in a second layer. The first
  // check covers the registry access and the second covers the lookup. The double dereference
  // unwraps both, and the Unit is returned by value so it outlives the read.
  auto unit = UnitRegistry::global().read([&](const UnitTable& table) { return table.get_unit(symbol); });
  EXPECT_TRUE(unit.has_value());
  EXPECT_TRUE(unit->has_value()) << symbol;
  return **unit;
}

// Named kinds match in any letter case; any other text becomes a Custom dimension holding the
// lowercased text. The Greek case shows Unicode lowering, with the last capital sigma turned into
// the final form.
TEST(Dimension, ParsesCaseInsensitivelyIntoNamedOrCustom) {
  EXPECT_EQ(Dimension::parse("MASS"), Dimension(Dimension::Kind::Mass));
  EXPECT_EQ(Dimension::parse("temperature").kind(), Dimension::Kind::Temperature);
  Dimension energy = Dimension::parse("Energy");
  EXPECT_EQ(energy.kind(), Dimension::Kind::Custom);
  EXPECT_EQ(energy.text(), "energy");
  EXPECT_EQ(energy, Dimension::custom("energy"));
  EXPECT_NE(energy, Dimension::custom("power"));
  EXPECT_EQ(Dimension::parse("ΣΊΣΥΦΟΣ").text(), "σίσυφος");
}

TEST(Dimension, JsonForm) {
  // A named kind serializes as a bare string, a custom one as a one-key object holding its text.
  EXPECT_EQ(util::write_json_compact(Dimension(Dimension::Kind::Mass).to_json()), "\"Mass\"");
  EXPECT_EQ(util::write_json_compact(Dimension::parse("energy").to_json()), "{\"Custom\":\"energy\"}");
}

TEST(UnitRegistry, HoldsTheBuiltinsWithTheirFactors) {
  struct Case {
    const char* symbol;
    const char* name;
    const char* factor;
    const char* base;
    Dimension::Kind dimension;
  };
  // Factors are compared as canonical text of the amount of the base unit, for example a gram is
  // 0.001 kg.
  const Case cases[] = {
      {"kg", "kilogram", "1", "kg", Dimension::Kind::Mass},
      {"g", "gram", "0.001", "kg", Dimension::Kind::Mass},
      {"lb", "pound", "0.45359237", "kg", Dimension::Kind::Mass},
      {"in", "inch", "0.0254", "m", Dimension::Kind::Length},
      {"mL", "milliliter", "0.001", "L", Dimension::Kind::Volume},
      {"EUR", "Euro", "1", "EUR", Dimension::Kind::Currency},
      {"GBP", "British Pound", "1", "GBP", Dimension::Kind::Currency},
      {"min", "minute", "60", "s", Dimension::Kind::Time},
      {"ns", "nanosecond", "0.000000001", "s", Dimension::Kind::Time},
      {"items", "items", "1", "items", Dimension::Kind::Count},
  };
  for (const Case& c : cases) {
    Unit unit = registered(c.symbol);
    EXPECT_EQ(unit.name, c.name);
    EXPECT_EQ(unit.base_factor.to_string(), c.factor);
    EXPECT_EQ(unit.base_unit, c.base);
    EXPECT_EQ(unit.dimension.kind(), c.dimension);
  }
  // The Count dimension records "units" as its base, even though the "items" unit names itself as
  // its base_unit.
  auto base_of_count = UnitRegistry::global().read(
      [](const UnitTable& table) { return std::string(*table.base_unit_of(Dimension(Dimension::Kind::Count))); });
  EXPECT_EQ(*base_of_count, "units");
  // Temperature has no base record, so base_unit_of yields a null pointer.
  auto temperature = UnitRegistry::global().read(
      [](const UnitTable& table) { return table.base_unit_of(Dimension(Dimension::Kind::Temperature)) != nullptr; });
  EXPECT_FALSE(*temperature);
}

TEST(UnitRegistry, LookupsAreCaseSensitive) {
  // "KG" misses the built-in "kg", and the error message carries the symbol as given.
  auto result = UnitRegistry::global().read([](const UnitTable& table) { return table.get_unit("KG"); });
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error().message, "Unit not found: KG");
}

TEST(UnitRegistry, RegistrationRules) {
  auto& registry = UnitRegistry::global();
  // A zero factor is refused even when written with a scale, as "0.00". The other symbols here
  // carry a test suffix so they cannot collide with built-ins in the shared global registry.
  Unit zero{"zero_unit_test", "zero", Dimension(Dimension::Kind::Count), dec("0.00"), "zero_unit_test"};
  auto zero_result = registry.write([&](UnitTable& table) { return table.register_unit(zero); });
  ASSERT_FALSE(zero_result->has_value());
  EXPECT_EQ(zero_result->error().message, "Unit base_factor cannot be zero");

  Unit duplicate{"kg", "kilo", Dimension(Dimension::Kind::Mass), dec("2"), "kg"};
  // A duplicate symbol is refused and the stored unit keeps its original name.
  auto duplicate_result = registry.write([&](UnitTable& table) { return table.register_unit(duplicate); });
  ASSERT_FALSE(duplicate_result->has_value());
  EXPECT_EQ(duplicate_result->error().message, "Unit already registered: kg");
  EXPECT_EQ(registered("kg").name, "kilogram");

  Unit joule{"J_units_test", "joule", Dimension::parse("energy"), dec("1"), "J_units_test"};
  ASSERT_TRUE(registry.write([&](UnitTable& table) { return table.register_unit(joule); })->has_value());
  EXPECT_EQ(registered("J_units_test"), joule);
}

TEST(UnitRegistry, BaseUnitRecords) {
  auto& registry = UnitRegistry::global();
  Dimension custom = Dimension::custom("units_test_dimension");
  // declare_dimension creates an empty base record, which makes first the empty string. A second
  // declare leaves the record as it is, and set_base_unit overwrites it, giving "|b1|b2".
  auto recorded = registry.write([&](UnitTable& table) {
    table.declare_dimension(custom);
    std::string first = *table.base_unit_of(custom);
    table.set_base_unit(custom, "b1");
    table.declare_dimension(custom);  // keeps the existing record
    std::string second = *table.base_unit_of(custom);
    table.set_base_unit(custom, "b2");  // replaces
    return first + "|" + second + "|" + *table.base_unit_of(custom);
  });
  EXPECT_EQ(*recorded, "|b1|b2");
}

TEST(UnitRegistry, UnitFromSymbolMakesAnUnregisteredCountUnit) {
  // An unknown symbol yields a Count unit with factor 1 that is its own base, and nothing is
  // registered, as the failed get_unit shows. A known symbol yields the registered unit.
  auto unit = UnitRegistry::global().read([](const UnitTable& table) { return table.unit_from_symbol("widgets"); });
  EXPECT_EQ(unit->symbol, "widgets");
  EXPECT_EQ(unit->name, "widgets");
  EXPECT_EQ(unit->base_unit, "widgets");
  EXPECT_EQ(unit->dimension.kind(), Dimension::Kind::Count);
  EXPECT_EQ(unit->base_factor.to_string(), "1");
  auto lookup = UnitRegistry::global().read([](const UnitTable& table) { return table.get_unit("widgets"); });
  EXPECT_FALSE(lookup->has_value());
  auto known = UnitRegistry::global().read([](const UnitTable& table) { return table.unit_from_symbol("lb"); });
  EXPECT_EQ(known->name, "pound");
}

TEST(UnitRegistry, AWriterThatThrowsPoisonsTheLock) {
  // A fresh registry keeps the poisoning away from the global one used by the other tests. A
  // throwing reader only propagates its exception. After a throwing writer, every later read and
  // write returns an error.
  UnitRegistry registry;
  EXPECT_THROW(registry.read([](const UnitTable&) -> int { throw std::runtime_error("reader"); }),
               std::runtime_error);
  EXPECT_TRUE(registry.read([](const UnitTable&) { return 1; }).has_value());  // readers never poison
  EXPECT_THROW(registry.write([](UnitTable&) -> int { throw std::runtime_error("writer"); }), std::runtime_error);
  auto after = registry.read([](const UnitTable& table) { return table.get_unit("kg").has_value(); });
  ASSERT_FALSE(after.has_value());
  EXPECT_FALSE(after.error().message.empty());
  EXPECT_FALSE(registry.write([](UnitTable&) {}).has_value());
}

TEST(Conversion, ConvertsThroughBaseFactors) {
  struct Case {
    const char* value;
    const char* from;
    const char* to;
    const char* expected;
  };
  // convert multiplies by the source factor and divides by the target factor. For example, 1 lb is
  // 0.45359237 kg, which divided by 0.001 gives 453.59237 g. Converting to the same unit drops the
  // trailing zero of "100.50". For ns to h, 1e-9 / 3600 is cut to 28 fractional digits, with the
  // last 7 rounded up to 8.
  const Case cases[] = {
      {"1500", "g", "kg", "1.5"},
      {"2", "h", "min", "120"},
      {"1", "lb", "g", "453.59237"},
      {"3", "items", "units", "3"},
      {"100.50", "USD", "USD", "100.5"},
      {"1", "ns", "h", "0.0000000000002777777777777778"},
  };
  for (const Case& c : cases) {
    auto result = convert(dec(c.value), registered(c.from), registered(c.to));
    ASSERT_TRUE(result.has_value()) << c.from << "->" << c.to << ": " << result.error().message;
    EXPECT_EQ(result->to_string(), c.expected) << c.from << "->" << c.to;
  }
}

TEST(Conversion, Failures) {
  // Units of different dimensions are refused, and the message names both kinds.
  auto incompatible = convert(dec("1"), registered("kg"), registered("m"));
  ASSERT_FALSE(incompatible.has_value());
  EXPECT_EQ(incompatible.error().message, "Cannot convert between Mass and Length");

  // USD and EUR are both Currency with factor 1, yet conversion between them is refused.
  auto currencies = convert(dec("1"), registered("USD"), registered("EUR"));
  ASSERT_FALSE(currencies.has_value());
  EXPECT_EQ(currencies.error().message, "Conversion not defined from USD to EUR");

  // Ten times this factor, then divided by 0.001, overflows. It is reported as ArithmeticFailure
  // rather than as a value.
  Unit huge{"huge", "huge", Dimension(Dimension::Kind::Mass), dec("79228162514264337593543950335"), "kg"};
  auto overflow = convert(dec("10"), huge, registered("g"));
  ASSERT_FALSE(overflow.has_value());
  EXPECT_EQ(overflow.error().kind, UnitError::Kind::ArithmeticFailure);

  // A Unit built directly skips the registry's zero check. Dividing by its zero factor fails with
  // the same kind.
  Unit zero{"nothing", "nothing", Dimension(Dimension::Kind::Mass), dec("0"), "kg"};
  auto by_zero = convert(dec("1"), registered("kg"), zero);
  ASSERT_FALSE(by_zero.has_value());
  EXPECT_EQ(by_zero.error().kind, UnitError::Kind::ArithmeticFailure);
}

TEST(Unit, JsonFormInKeyOrder) {
  // Keys come out in alphabetical order. base_factor keeps the scale it was written with, so
  // "-0.50" is kept, and a negative factor is accepted in a directly built Unit.
  EXPECT_EQ(util::write_json_compact(registered("kg").to_json()),
            R"({"base_factor":"1","base_unit":"kg","dimension":"Mass","name":"kilogram","symbol":"kg"})");
  Unit negative{"neg", "negative", Dimension::parse("energy"), dec("-0.50"), "neg"};
  EXPECT_EQ(util::write_json_compact(negative.to_json()),
            R"({"base_factor":"-0.50","base_unit":"neg","dimension":{"Custom":"energy"},"name":"negative","symbol":"neg"})");
}

TEST(DurationUnit, Words) {
  // Matching ignores letter case and accepts singular, plural and one-letter forms, where "m"
  // means minute. Weeks, "ms", "sec" and the empty word give no value.
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"second", 1}, {"Seconds", 1}, {"s", 1},     {"MINUTE", 60},       {"m", 60},
      {"hours", 3600}, {"H", 3600}, {"day", 86400}, {"Days", 86400},     {"d", 86400},
      {"weeks", std::nullopt}, {"", std::nullopt}, {"ms", std::nullopt}, {"sec", std::nullopt},
  };
  for (const auto& [word, seconds] : cases) EXPECT_EQ(duration_unit_seconds(word), seconds) << word;
}

}  // namespace
}  // namespace kiv::graph
