// Writing a graph collection by collection, and rebuilding one through its insertion
// methods.
#include "serialization/graph_codec.h"

#include "serialization/value_codec.h"
#include "util/cancellation.h"

namespace kiv::serialization {
namespace {

// The count written first must equal the number of records iterated, or every later collection
// would be read at the wrong offset. Cancellation is polled before each record.
template <class Range, class Write>
void write_all(ByteWriter& out, const Range& records, Write&& write) {
  out.varint(records.size());
  for (const auto& record : records) {
    util::poll_cancellation();
    write(out, record);
  }
}

// Reads a count and that many records, handing each to `add`, which returns the graph's
// verdict; the first refusal fails the read with its message.
template <class Read, class Add>
void read_all(ByteReader& in, size_t least_record_bytes, Read&& read, Add&& add) {
  // The smallest byte size one record can take is passed so the count is bounded by the data left.
  // For example, flows pass 64.
  const size_t count = in.count(least_record_bytes);
  // The loop ends as soon as the reader has failed, whether from a bad record or from the graph's
  // refusal below.
  for (size_t i = 0; i < count && in.ok(); ++i) {
    util::poll_cancellation();
    auto record = read(in);
    // A record read from a stream that failed while reading it is dropped, never handed to the
    // graph.
    if (!in.ok()) return;
    graph::GraphResult added = add(std::move(record));
    // The graph's refusal becomes the reader's failure, which ends this loop and becomes the error
    // decode reports.
    if (!added) in.fail("the graph refuses a record: " + added.error().message);
  }
}

template <class T>
void write_record(ByteWriter& out, const T& record) {
  Codec<T>::write(out, record);
}

template <class T>
T read_record(ByteReader& in) {
  return Codec<T>::read(in);
}

}  // namespace

void Codec<graph::Graph>::write(ByteWriter& out, const graph::Graph& graph) {
  // The evaluation mode comes first because read sets it on the empty graph before any record is
  // added.
  out.boolean(graph.use_three_valued_logic());
  // These hints are written in the order entities, resources, roles, flows, policies. That differs
  // from the collection order below, and read consumes them in this same order.
  for (size_t count : {graph.entity_count(), graph.resource_count(), graph.role_count(), graph.flow_count(),
                       graph.policy_count()}) {
    out.varint(count);
  }
  // The collection order here must match read exactly. Dimensions and units come first, and
  // records that others refer to by id (entities, roles, resources) precede flows, instances and
  // relations, which the graph's insertion methods check.
  write_all(out, graph.declared_dimensions(), write_dimension);
  write_all(out, graph.declared_units(), write_unit);
  write_all(out, graph.all_entities(), write_record<graph::Entity>);
  write_all(out, graph.all_roles(), write_record<graph::Role>);
  write_all(out, graph.all_resources(), write_record<graph::Resource>);
  write_all(out, graph.all_flows(), write_record<graph::Flow>);
  write_all(out, graph.all_instances(), write_record<graph::ResourceInstance>);
  write_all(out, graph.all_entity_instances(), write_record<graph::Instance>);
  write_all(out, graph.all_patterns(), write_pattern);
  write_all(out, graph.all_relations(), write_record<graph::Relation>);
  write_all(out, graph.all_concept_changes(), write_concept_change);
  write_all(out, graph.all_mappings(), write_record<graph::Mapping>);
  write_all(out, graph.all_projections(), write_record<graph::Projection>);
  write_all(out, graph.all_policies(), write_policy);
  write_all(out, graph.all_metrics(), write_metric);
}

graph::Graph Codec<graph::Graph>::read(ByteReader& in) {
  graph::Graph graph;
  // The mode is set before any insertion, matching the first field write emits.
  graph.set_evaluation_mode(in.boolean());
  graph::Graph::Expected expected;
  // Counts that are only hints: bounded by the data like any other count.
  expected.entities = in.count(16);
  expected.resources = in.count(16);
  expected.roles = in.count(16);
  expected.flows = in.count(64);
  expected.policies = in.count(16);
  // If the hints are damaged, the graph is not sized from them. The partial graph returned is
  // discarded by unseal because the reader has failed.
  if (!in.ok()) return graph;
  graph.reserve(expected);

  // Dimensions and units are recorded directly, with no verdict from the graph, unlike the
  // collections read through read_all.
  const size_t dimensions = in.count(1);
  for (size_t i = 0; i < dimensions && in.ok(); ++i) graph.record_declared_dimension(read_dimension(in));
  const size_t units = in.count(5);
  for (size_t i = 0; i < units && in.ok(); ++i) graph.record_declared_unit(read_unit(in));

  read_all(in, 16, read_record<graph::Entity>,
           [&](graph::Entity record) { return graph.add_entity(std::move(record)); });
  read_all(in, 16, read_record<graph::Role>,
           [&](graph::Role record) { return graph.add_role(std::move(record)); });
  read_all(in, 16, read_record<graph::Resource>,
           [&](graph::Resource record) { return graph.add_resource(std::move(record)); });
  read_all(in, 64, read_record<graph::Flow>,
           [&](graph::Flow record) { return graph.add_flow(std::move(record)); });
  read_all(in, 48, read_record<graph::ResourceInstance>,
           [&](graph::ResourceInstance record) { return graph.add_instance(std::move(record)); });
  read_all(in, 16, read_record<graph::Instance>,
           [&](graph::Instance record) { return graph.add_entity_instance(std::move(record)); });
  read_all(in, 16, read_pattern, [&](graph::Pattern record) { return graph.add_pattern(std::move(record)); });
  read_all(in, 32, read_record<graph::Relation>,
           [&](graph::Relation record) { return graph.add_relation(std::move(record)); });
  read_all(in, 16, read_concept_change,
           [&](graph::ConceptChange record) { return graph.add_concept_change(std::move(record)); });
  read_all(in, 16, read_record<graph::Mapping>,
           [&](graph::Mapping record) { return graph.add_mapping(std::move(record)); });
  read_all(in, 16, read_record<graph::Projection>,
           [&](graph::Projection record) { return graph.add_projection(std::move(record)); });
  read_all(in, 16, read_policy, [&](policy::Policy record) { return graph.add_policy(std::move(record)); });
  read_all(in, 16, read_metric, [&](graph::Metric record) { return graph.add_metric(std::move(record)); });
  return graph;
}

void register_declared_units(const graph::Graph& graph, graph::UnitRegistry& registry) {
  // With nothing declared, the registry's write access is never taken.
  if (graph.declared_dimensions().empty() && graph.declared_units().empty()) return;
  (void)registry.write([&](graph::UnitTable& table) {
    // Every declared dimension is declared in the table before any unit is registered.
    for (const graph::Dimension& dimension : graph.declared_dimensions()) table.declare_dimension(dimension);
    for (const graph::Unit& unit : graph.declared_units()) {
      // A symbol the table already knows is skipped, so the registered form wins. register_unit's
      // result is ignored.
      if (!table.get_unit(unit.symbol)) (void)table.register_unit(unit);
    }
  });
}

}  // namespace kiv::serialization
