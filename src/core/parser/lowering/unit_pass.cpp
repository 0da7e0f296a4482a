// Step 3 of lowering: the file's dimensions and units into the unit registry.
//
// A declared unit carries no name of its own (its symbol doubles as the name), so a
// re-declaration is compared with the registered unit by symbol, dimension, base factor
// (by value) and base unit only: re-declaring a built-in such as kg with its own factor and
// base is accepted although the built-in is named "kilogram".
#include <fmt/format.h>

#include "graph/units/dimension.h"
#include "graph/units/unit.h"
#include "parser/lowering/lowering_run.h"
#include "util/echo.h"

namespace kiv::parser::lowering {
namespace {

using util::echo;

bool same_declared_unit(const graph::Unit& existing, const graph::Unit& declared) {
  return existing.symbol == declared.symbol && existing.dimension == declared.dimension &&
         existing.base_factor == declared.base_factor && existing.base_unit == declared.base_unit;
}

std::string conflict_message(const graph::Unit& existing, const graph::Unit& declared) {
  return fmt::format(
      "Conflicting unit '{}' already registered (existing: dimension={}, base_factor={}, base_unit={}; "
      "new: dimension={}, base_factor={}, base_unit={})",
      echo(declared.symbol), echo(existing.dimension.text()), existing.base_factor.to_string(),
      echo(existing.base_unit), echo(declared.dimension.text()), declared.base_factor.to_string(),
      echo(declared.base_unit));
}

// The unit a declaration stands for: its symbol doubles as its name.
graph::Unit declared_unit_of(const ast::UnitDeclaration& declaration) {
  return graph::Unit{declaration.symbol, declaration.symbol, graph::Dimension::parse(declaration.dimension),
                     declaration.factor, declaration.base_unit};
}

PassResult declare_unit(graph::UnitTable& table, const ast::UnitDeclaration& declaration) {
  graph::Unit declared = declared_unit_of(declaration);
  auto existing = table.get_unit(declared.symbol);
  if (!existing) {
    auto registered = table.register_unit(declared);
    if (!registered) return grammar_error("Failed to register unit: " + registered.error().message);
    return {};
  }
  if (same_declared_unit(*existing, declared)) return {};
  return grammar_error(conflict_message(*existing, declared));
}

}  // namespace

PassResult register_units(LoweringRun& run) {
  auto locked = run.registry.write([&](graph::UnitTable& table) {
    return for_each_declaration<Interruptible::No>(
        run, Overloaded{[&](const ast::Dimension& dimension) -> PassResult {
                          const graph::Dimension parsed = graph::Dimension::parse(dimension.name);
                          table.declare_dimension(parsed);
                          run.graph.record_declared_dimension(parsed);
                          return {};
                        },
                        [&](const ast::UnitDeclaration& unit) -> PassResult {
                          PassResult declared = declare_unit(table, unit);
                          if (!declared) return at(unit.name_span, std::unexpected(std::move(declared.error().error)));
                          run.graph.record_declared_unit(declared_unit_of(unit));
                          return declared;
                        }});
  });
  if (!locked) return grammar_error("Failed to lock unit registry: " + locked.error().message);
  return *locked;
}

}  // namespace kiv::parser::lowering
