// The Graph class and its method groups.
//
// A Graph object is a Wrapped<graph::Graph> (alias GraphObject); create_graph_class sets
// WrappedClass<graph::Graph>::type, so any bindings file can make one with
// `wrap(std::move(graph))` and accept one with `unwrap_argument<graph::Graph>(arg, "graph")`.
// Methods that change the graph take a WriteBorrow on the object, readers a ReadBorrow.
//
// The class's methods are grouped by concern, each group in the bindings file of its
// concern: building and querying by hand (graph.cpp), parsing, policies, CALM and
// Protobuf interchange, reading the model's declarations back, and evaluating the
// model's own policies and metrics. graph.cpp joins the groups into one method table
// when it makes the class. Each group is published through a provider below that returns
// its method definitions (with static storage, no terminating sentinel). The
// declarations are weak, like the class creators of registrations.h: a group whose file
// is not built in is a null provider and is skipped.
#pragma once

#include <span>

#include "bindings/registrations.h"
#include "frame/py_ref.h"
#include "frame/wrapped.h"
#include "graph/graph.h"

namespace kiv::python {

using GraphObject = Wrapped<graph::Graph>;

// Graph.parse, Graph.parse_to_ast_json.
std::span<const PyMethodDef> graph_parsing_methods() KIV_PUBLISHED;
// add_policy, evaluate_policy and the other policy methods.
std::span<const PyMethodDef> graph_policy_methods() KIV_PUBLISHED;
// The CALM export and import and the Protobuf export.
std::span<const PyMethodDef> graph_interchange_methods() KIV_PUBLISHED;
// policies, metrics, entity_instances, patterns, concept_changes, mappings, projections.
std::span<const PyMethodDef> graph_model_methods() KIV_PUBLISHED;
// evaluate_policies, evaluate_metrics.
std::span<const PyMethodDef> graph_evaluation_methods() KIV_PUBLISHED;

}  // namespace kiv::python
