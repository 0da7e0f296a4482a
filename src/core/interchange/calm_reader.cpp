// The record layouts of the CALM document and the two untagged shapes, relationship type
// and parties, each tried in its fixed order.
#include "interchange/calm_reader.h"

#include <array>
#include <span>

#include <nlohmann/json.hpp>

namespace kiv::interchange {
namespace {

using util::FieldPresence;
using util::JsonRecordReader;
using util::RecordField;
using util::RecordResult;
using NodeIndex = JsonRecordReader::NodeIndex;
namespace readers = util::field_readers;

// Forwards to util::read_record, deducing the record type and the table size N from the field
// array, so each caller passes only the struct name used in error messages and its table.
template <class Record, size_t N>
RecordResult<Record> read_fields(const JsonRecordReader& reader, NodeIndex node, std::string_view struct_name,
                                 const std::array<RecordField<Record>, N>& fields) {
  return util::read_record<Record>(reader, node, struct_name, fields);
}

// "kiv:exported" and "kiv:version" must be present, while "kiv:timestamp" may be left out. Keys
// the export also writes, such as "kiv:standard" or "kiv:resources", are not listed here, so this
// reader ignores them.
const std::array<RecordField<CalmMetadata>, 3> kMetadataFields = {{
    util::bind_field("kiv:exported", FieldPresence::Required, &CalmMetadata::exported, readers::boolean),
    util::bind_field("kiv:version", FieldPresence::Required, &CalmMetadata::version, readers::string),
    util::bind_field("kiv:timestamp", FieldPresence::Optional, &CalmMetadata::timestamp, readers::string),
}};

// read_enum matches the text against kCalmNodeTypeTexts, and the position it finds is cast to
// CalmNodeType. The cast depends on the array listing the texts in the enum's order: position 0
// "actor" is Actor and position 4 "constraint" is Constraint.
RecordResult<CalmNodeType> read_node_type(const JsonRecordReader& reader, NodeIndex node) {
  auto index = reader.read_enum(node, kCalmNodeTypeTexts);
  if (!index) return std::unexpected(index.error());
  return static_cast<CalmNodeType>(*index);
}

// Node metadata: a map of text keys to any JSON values.
RecordResult<util::Json> read_metadata_map(const JsonRecordReader& reader, NodeIndex node) {
  // An array, a text or a number fails here with "a map" in its error. An object of any content is
  // accepted and returned whole as a Json value, and its members are not checked.
  if (auto error = reader.expect_kind(node, util::JsonTree::Kind::Object, "a map")) {
    return std::unexpected(*error);
  }
  return reader.read_json(node);
}

// Only these five keys are read. Members such as "description" or "interfaces" in a document are
// not part of CalmNode and are ignored here.
const std::array<RecordField<CalmNode>, 5> kNodeFields = {{
    util::bind_field("unique-id", FieldPresence::Required, &CalmNode::unique_id, readers::string),
    util::bind_field("node-type", FieldPresence::Required, &CalmNode::node_type, read_node_type),
    util::bind_field("name", FieldPresence::Required, &CalmNode::name, readers::string),
    util::bind_field("namespace", FieldPresence::Optional, &CalmNode::namespace_name, readers::string),
    util::bind_field("metadata", FieldPresence::Default, &CalmNode::metadata, read_metadata_map),
}};

// Both details must be JSON texts, so a numeric quantity such as 5 instead of "5" is a type error
// and fails the whole flow shape.
const std::array<RecordField<FlowRelationshipType>, 2> kFlowDetailFields = {{
    util::bind_field("resource", FieldPresence::Required, &FlowRelationshipType::resource, readers::string),
    util::bind_field("quantity", FieldPresence::Required, &FlowRelationshipType::quantity, readers::string),
}};

RecordResult<FlowRelationshipType> read_flow_details(const JsonRecordReader& reader, NodeIndex node) {
  return read_fields(reader, node, "FlowDetails", kFlowDetailFields);
}

// Stands for the wrapper object {"flow": {...}}, so the generic record reader can require the
// "flow" key. Only the inner details are kept afterwards.
struct FlowShape {
  FlowRelationshipType flow;
};
const std::array<RecordField<FlowShape>, 1> kFlowShapeFields = {{
    util::bind_field("flow", FieldPresence::Required, &FlowShape::flow, read_flow_details),
}};

const std::array<RecordField<SourceDestinationParties>, 2> kSourceDestinationFields = {{
    util::bind_field("source", FieldPresence::Required, &SourceDestinationParties::source, readers::string),
    util::bind_field("destination", FieldPresence::Required, &SourceDestinationParties::destination,
                     readers::string),
}};

const std::array<RecordField<OwnerOwnedParties>, 2> kOwnerOwnedFields = {{
    util::bind_field("owner", FieldPresence::Required, &OwnerOwnedParties::owner, readers::string),
    util::bind_field("owned", FieldPresence::Required, &OwnerOwnedParties::owned, readers::string),
}};

// The error is placed at the node's end position, for example just after the closing brace of the
// parties object, not at its start.
util::RecordError no_variant_matched(const JsonRecordReader& reader, NodeIndex node, std::string_view name) {
  return reader.error_at("data did not match any variant of untagged enum " + std::string(name),
                         reader.tree().node(node).end);
}

// A text is never the flow shape, so it is taken as it is: trying the flow shape first would
// build an error with its position, a scan of the text up to it, for every plain type.
RecordResult<RelationshipType> read_relationship_type(const JsonRecordReader& reader, NodeIndex node) {
  // The text is copied without checking it against any known form, so "association" or any other
  // text is accepted.
  if (reader.tree().node(node).kind == util::JsonTree::Kind::String) {
    return RelationshipType(std::string(reader.tree().string_at(node)));
  }
  // Numbers, arrays, objects without "flow" and objects whose flow details fail all land on the
  // same untagged-enum error. The flow shape's own, more specific error is dropped.
  if (auto flow = read_fields(reader, node, "Flow", kFlowShapeFields)) {
    return RelationshipType(std::move(flow->flow));
  }
  return std::unexpected(no_variant_matched(reader, node, "RelationshipType"));
}

RecordResult<Parties> read_parties(const JsonRecordReader& reader, NodeIndex node) {
  // SourceDestination is tried first and its error is discarded. An object holding both
  // "source"/"destination" and "owner"/"owned" is read as SourceDestination, because unknown keys
  // are ignored.
  if (auto ends = read_fields(reader, node, "SourceDestination", kSourceDestinationFields)) {
    return Parties(std::move(*ends));
  }
  if (auto ownership = read_fields(reader, node, "OwnerOwned", kOwnerOwnedFields)) {
    return Parties(std::move(*ownership));
  }
  return std::unexpected(no_variant_matched(reader, node, "Parties"));
}

const std::array<RecordField<CalmRelationship>, 3> kRelationshipFields = {{
    util::bind_field("unique-id", FieldPresence::Required, &CalmRelationship::unique_id, readers::string),
    util::bind_field("relationship-type", FieldPresence::Required, &CalmRelationship::relationship_type,
                     read_relationship_type),
    util::bind_field("parties", FieldPresence::Required, &CalmRelationship::parties, read_parties),
}};

RecordResult<CalmMetadata> read_metadata(const JsonRecordReader& reader, NodeIndex node) {
  return read_fields(reader, node, "CalmMetadata", kMetadataFields);
}

// Each list element is read with the CalmNode table and named "CalmNode" in errors.
RecordResult<std::vector<CalmNode>> read_nodes(const JsonRecordReader& reader, NodeIndex node) {
  return reader.read_list<CalmNode>(
      node, [&](NodeIndex element) { return read_fields(reader, element, "CalmNode", kNodeFields); });
}

RecordResult<std::vector<CalmRelationship>> read_relationships(const JsonRecordReader& reader,
                                                               NodeIndex node) {
  return reader.read_list<CalmRelationship>(node, [&](NodeIndex element) {
    return read_fields(reader, element, "CalmRelationship", kRelationshipFields);
  });
}

// "version" may be absent and then keeps CalmModel's initializer "2.0". The other three keys are
// required.
const std::array<RecordField<CalmModel>, 4> kModelFields = {{
    util::bind_field("version", FieldPresence::Default, &CalmModel::version, readers::string),
    util::bind_field("metadata", FieldPresence::Required, &CalmModel::metadata, read_metadata),
    util::bind_field("nodes", FieldPresence::Required, &CalmModel::nodes, read_nodes),
    util::bind_field("relationships", FieldPresence::Required, &CalmModel::relationships, read_relationships),
}};

}  // namespace

// The reader is built over the caller's tree, and reading starts at its root.
RecordResult<CalmModel> read_calm_model(const util::JsonTree& tree) {
  JsonRecordReader reader(tree);
  return read_fields(reader, reader.root(), "CalmModel", kModelFields);
}

}  // namespace kiv::interchange
