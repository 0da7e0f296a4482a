// Writing the CALM records. The keys of each record are written in ascending byte order
// by hand ("metadata" < "name" < "namespace" < "node-type" < "unique-id"), which keeps
// the export a single pass with no intermediate JSON value for the whole document.
#include "interchange/calm_writer.h"

#include <nlohmann/json.hpp>

#include "interchange/pretty_json_stream.h"
#include "util/cancellation.h"

namespace kiv::interchange {
namespace {

void write_metadata(PrettyJsonStream& stream, const CalmMetadata& metadata) {
  // "kiv:exported" < "kiv:timestamp" < "kiv:version" in byte order. The timestamp member is left
  // out entirely when there is none.
  stream.begin_object();
  stream.key("kiv:exported");
  stream.boolean(metadata.exported);
  if (metadata.timestamp) stream.string_member("kiv:timestamp", *metadata.timestamp);
  stream.string_member("kiv:version", metadata.version);
  stream.end_object();
}

void write_node(PrettyJsonStream& stream, const CalmNode& node) {
  stream.begin_object();
  stream.key("metadata");
  // The node's metadata is a generic value. json() writes it through the core writer and
  // re-indents it to this depth.
  stream.json(node.metadata);
  stream.string_member("name", node.name);
  // Leaving out the absent namespace does not disturb the key order of the members around it.
  if (node.namespace_name) stream.string_member("namespace", *node.namespace_name);
  stream.string_member("node-type", node_type_text(node.node_type));
  stream.string_member("unique-id", node.unique_id);
  stream.end_object();
}

void write_relationship_type(PrettyJsonStream& stream, const RelationshipType& type) {
  // A plain type is written as a JSON string. Otherwise it is the flow object, whose keys
  // "quantity" < "resource" are in byte order.
  if (const auto* plain = std::get_if<std::string>(&type)) {
    stream.string(*plain);
    return;
  }
  const auto& flow = std::get<FlowRelationshipType>(type);
  stream.begin_object();
  stream.key("flow");
  stream.begin_object();
  stream.string_member("quantity", flow.quantity);
  stream.string_member("resource", flow.resource);
  stream.end_object();
  stream.end_object();
}

void write_parties(PrettyJsonStream& stream, const Parties& parties) {
  stream.begin_object();
  // Keys are in byte order in both shapes: "destination" before "source", and "owned" before
  // "owner".
  if (const auto* ends = std::get_if<SourceDestinationParties>(&parties)) {
    stream.string_member("destination", ends->destination);
    stream.string_member("source", ends->source);
  } else {
    const auto& ownership = std::get<OwnerOwnedParties>(parties);
    stream.string_member("owned", ownership.owned);
    stream.string_member("owner", ownership.owner);
  }
  stream.end_object();
}

void write_relationship(PrettyJsonStream& stream, const CalmRelationship& relationship) {
  stream.begin_object();
  // "parties" < "relationship-type" < "unique-id".
  stream.key("parties");
  write_parties(stream, relationship.parties);
  stream.key("relationship-type");
  write_relationship_type(stream, relationship.relationship_type);
  stream.string_member("unique-id", relationship.unique_id);
  stream.end_object();
}

}  // namespace

std::string write_calm_document(const CalmModel& model) {
  std::string out;
  PrettyJsonStream stream(out);
  // The top-level keys go in byte order: "metadata" < "nodes" < "relationships" < "version".
  stream.begin_object();
  stream.key("metadata");
  write_metadata(stream, model.metadata);
  stream.key("nodes");
  stream.begin_array();
  for (const CalmNode& node : model.nodes) {
    // Cancellation is polled once before each node, and likewise before each relationship below.
    util::poll_cancellation();
    // element() must come before every array value. It writes the separating comma after the first
    // element and the line break with indentation.
    stream.element();
    write_node(stream, node);
  }
  stream.end_array();
  stream.key("relationships");
  stream.begin_array();
  for (const CalmRelationship& relationship : model.relationships) {
    util::poll_cancellation();
    stream.element();
    write_relationship(stream, relationship);
  }
  stream.end_array();
  stream.string_member("version", model.version);
  stream.end_object();
  // The stream only holds a reference to `out`, and both are locals here, so `out` outlives every
  // write.
  return out;
}

}  // namespace kiv::interchange
