// The field tables of the request and of fact envelopes.
#include <array>

#include "authority/field_readers.h"
#include "authority/records_reader.h"

namespace kiv::authority {
namespace {

using namespace field_tables;

// Only "id" is required. "groups" is read with kDefault, and the other fields are optional texts.
util::RecordResult<ActorContext> read_actor(const Reader& reader, Node node) {
  using A = ActorContext;
  static const std::array<RecordField<A>, 5> table = {
      bind_field("id", kRequired, &A::id, fields::text),
      bind_field("role", kOptional, &A::role, fields::text),
      bind_field("groups", kDefault, &A::groups, fields::texts),
      bind_field("service_account", kOptional, &A::service_account, fields::text),
      bind_field("agent_identity", kOptional, &A::agent_identity, fields::text),
  };
  return util::read_record<A>(reader, node, "ActorContext", table);
}

// An object only: "id" and "type" are optional texts, every other key is kept as an
// extra attribute (a later duplicate of an extra key wins).
util::RecordResult<ResourceRef> read_resource(const Reader& reader, Node node) {
  // A value that is not an object is rejected with the reader's kind error for "struct
  // ResourceRef".
  if (auto error = reader.expect_kind(node, util::JsonTree::Kind::Object, "struct ResourceRef")) {
    return std::unexpected(*error);
  }
  const util::JsonTree& tree = reader.tree();
  ResourceRef resource;
  bool seen_id = false;
  bool seen_type = false;
  // Members are walked in document order. A second "id" or "type" is a duplicate-field error,
  // while a repeated extra key replaces the earlier value through insert_or_assign.
  for (uint32_t position = 0; position < tree.node(node).child_count; ++position) {
    const util::JsonTree::Member& member = tree.member(node, position);
    const bool is_id = member.key == "id";
    if (is_id || member.key == "type") {
      bool& seen = is_id ? seen_id : seen_type;
      if (seen) return std::unexpected(util::record_detail::duplicate_field(reader, member));
      seen = true;
      auto text = reader.read_optional(member.value, [&](Node value) { return fields::text(reader, value); });
      if (!text) return std::unexpected(text.error());
      (is_id ? resource.id : resource.type) = std::move(*text);
      continue;
    }
    // Every other member is kept as parsed JSON, whatever its kind.
    auto value = reader.read_json(member.value);
    if (!value) return std::unexpected(value.error());
    resource.extra.insert_or_assign(std::string(member.key), std::move(*value));
  }
  return resource;
}

// Returns a reference to a static table that is built once, so read_record_text can use the same
// rows on every call.
const std::array<RecordField<AuthorityRequest>, 9>& request_fields() {
  using R = AuthorityRequest;
  static const std::array<RecordField<R>, 9> table = {
      bind_field("request_id", kRequired, &R::request_id, fields::text),
      bind_field("actor", kRequired, &R::actor, read_actor),
      bind_field("operation", kRequired, &R::operation, fields::text),
      bind_field("resource", kRequired, &R::resource, read_resource),
      bind_field("context", kOptional, &R::context, common::json),
      bind_field("requested_at", kRequired, &R::requested_at, fields::timestamp),
      bind_field("correlation_id", kOptional, &R::correlation_id, fields::text),
      bind_field("risk_class", kOptional, &R::risk_class, fields::text),
      bind_field("metadata", kOptional, &R::metadata, fields::json_object),
  };
  return table;
}

// Five fields are required: path, value, source_class, source_id and observed_at. value accepts
// any JSON, and lineage is read by its own field reader.
util::RecordResult<FactEnvelope> read_fact(const Reader& reader, Node node) {
  using F = FactEnvelope;
  static const std::array<RecordField<F>, 10> table = {
      bind_field("path", kRequired, &F::path, fields::text),
      bind_field("value", kRequired, &F::value, common::json),
      bind_field("source_class", kRequired, &F::source_class, fields::source_class),
      bind_field("source_id", kRequired, &F::source_id, fields::text),
      bind_field("observed_at", kRequired, &F::observed_at, fields::timestamp),
      bind_field("expires_at", kOptional, &F::expires_at, fields::timestamp),
      bind_field("evidence_ref", kOptional, &F::evidence_ref, fields::text),
      bind_field("signature", kOptional, &F::signature, fields::text),
      bind_field("confidence", kOptional, &F::confidence, common::f64),
      bind_field("lineage", kOptional, &F::lineage, fields::lineage),
  };
  return util::read_record<F>(reader, node, "FactEnvelope", table);
}

}  // namespace

// Reads from raw text, so unlike read_pack its errors keep their line and column suffix.
util::RecordResult<AuthorityRequest> read_request(std::string_view text) {
  return util::read_record_text<AuthorityRequest>(text, "AuthorityRequest", request_fields());
}

util::RecordResult<std::vector<FactEnvelope>> read_facts(std::string_view text) {
  // A parse failure keeps the tree's own message, position included.
  auto tree = util::JsonTree::parse(text);
  if (!tree) return std::unexpected(util::RecordError{tree.error().message});
  Reader reader(*tree);
  // The root is read as a list, with each element read by read_fact. An error in any one element
  // fails the whole list.
  return reader.read_list<FactEnvelope>(reader.root(), [&](Node node) { return read_fact(reader, node); });
}

}  // namespace kiv::authority
