// The lowering entry: the profile check, then the passes in their fixed order.
#include "parser/lowering/lower.h"

#include <array>

#include "parser/lowering/lowering_run.h"
#include "parser/lowering/profiles.h"

namespace kiv::parser {
namespace {

using lowering::LoweringRun;
using lowering::PassResult;

// Steps 4 to 13; entities, resources and roles come before everything that refers to them.
constexpr std::array<PassResult (*)(LoweringRun&), 10> kDeclarationPasses = {
    lowering::add_patterns,    lowering::add_concept_changes, lowering::add_entities_resources_roles,
    lowering::add_flows,       lowering::add_relations,       lowering::add_entity_instances,
    lowering::add_policies,    lowering::add_metrics,         lowering::add_mappings,
    lowering::add_projections,
};

}  // namespace

std::expected<graph::Graph, ParseError> lower(const Ast& ast, graph::UnitRegistry& registry) {
  if (auto profile = lowering::active_profile(ast.metadata.profile); !profile) {
    return std::unexpected(std::move(profile.error()));
  }
  LoweringRun run{
      .ast = ast,
      .registry = registry,
      .file_namespace = ast.metadata.namespace_name.value_or(std::string(graph::kDefaultNamespace)),
      .graph = {},
      .entities = {},
      .resources = {},
      .roles = {},
      .relation_names = {}};
  if (PassResult units = lowering::register_units(ast, registry); !units) {
    return std::unexpected(std::move(units.error()));
  }
  for (auto pass : kDeclarationPasses) {
    if (PassResult result = pass(run); !result) return std::unexpected(std::move(result.error()));
  }
  run.graph.set_evaluation_mode(true);
  return std::move(run.graph);
}

std::expected<graph::Graph, ParseError> lower(const Ast& ast) {
  return lower(ast, graph::UnitRegistry::global());
}

}  // namespace kiv::parser
