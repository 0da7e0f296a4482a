// The field tables of authority packs, their policies and fact requirements.
#include <array>

#include "authority/field_readers.h"
#include "authority/record_io.h"
#include "authority/records_reader.h"

namespace kiv::authority {
namespace {

using namespace field_tables;

// Each table row gives the JSON key, whether the field is kRequired, kOptional or kDefault, the
// member it fills, and the reader for its value. read_record applies the rows to the object at
// node and uses "FactRequirement" as the record name in its errors.
util::RecordResult<FactRequirement> read_requirement(const Reader& reader, Node node) {
  using F = FactRequirement;
  // Static, so the table is built on the first call and shared by every later call. The array size
  // is the count of rows, nine here, and must change whenever a row is added or removed.
  static const std::array<RecordField<F>, 9> table = {
      bind_field("fact_path", kRequired, &F::fact_path, fields::text),
      bind_field("allowed_source_classes", kRequired, &F::allowed_source_classes, fields::source_classes),
      bind_field("allowed_source_ids", kDefault, &F::allowed_source_ids, fields::texts),
      bind_field("max_age", kOptional, &F::max_age, fields::duration),
      bind_field("evidence_ref_required", kDefault, &F::evidence_ref_required, common::boolean),
      bind_field("signature_required", kDefault, &F::signature_required, common::boolean),
      bind_field("minimum_confidence", kOptional, &F::minimum_confidence, common::f64),
      bind_field("required_transform", kOptional, &F::required_transform, fields::text),
      bind_field("derived_from_source", kOptional, &F::derived_from_source, fields::source_classes),
  };
  return util::read_record<F>(reader, node, "FactRequirement", table);
}

util::RecordResult<OverrideSpec> read_override_spec(const Reader& reader, Node node) {
  using O = OverrideSpec;
  static const std::array<RecordField<O>, 1> table = {
      bind_field("permits", kRequired, &O::permits, fields::texts),
  };
  return util::read_record<O>(reader, node, "OverrideSpec", table);
}

util::RecordResult<ObligationSpec> read_obligation_spec(const Reader& reader, Node node) {
  using O = ObligationSpec;
  static const std::array<RecordField<O>, 2> table = {
      bind_field("action", kRequired, &O::action, fields::text),
      bind_field("deadline", kOptional, &O::deadline, fields::text),
  };
  return util::read_record<O>(reader, node, "ObligationSpec", table);
}

// Each element of requires_fact is read by read_requirement through list_of, so every rule of a
// FactRequirement also holds inside a policy. The optional override_spec and obligation_spec
// objects are read with their own tables.
util::RecordResult<AuthorityPolicy> read_policy(const Reader& reader, Node node) {
  using P = AuthorityPolicy;
  static const std::array<RecordField<P>, 11> table = {
      bind_field("policy_id", kRequired, &P::policy_id, fields::text),
      bind_field("modality", kRequired, &P::modality, fields::policy_modality),
      bind_field("priority", kRequired, &P::priority, common::i32),
      bind_field("applies_to", kRequired, &P::applies_to, fields::json_members),
      bind_field("when", kOptional, &P::when, fields::json_members),
      bind_field("requires_fact", kDefault, &P::requires_fact,
                 fields::list_of<FactRequirement>(read_requirement)),
      bind_field("semantics_version", kRequired, &P::semantics_version, fields::text),
      bind_field("override_spec", kOptional, &P::override_spec, read_override_spec),
      bind_field("obligation_spec", kOptional, &P::obligation_spec, read_obligation_spec),
      bind_field("description", kOptional, &P::description, fields::text),
      bind_field("evidence_ref", kOptional, &P::evidence_ref, fields::text),
  };
  return util::read_record<P>(reader, node, "AuthorityPolicy", table);
}

// The policies list is read element by element with read_policy. An error in any policy or
// requirement therefore fails the whole pack.
util::RecordResult<AuthorityPack> read_pack_node(const Reader& reader, Node node) {
  using A = AuthorityPack;
  static const std::array<RecordField<A>, 11> table = {
      bind_field("id", kRequired, &A::id, fields::text),
      bind_field("version", kRequired, &A::version, fields::text),
      bind_field("semantics_version", kRequired, &A::semantics_version, fields::text),
      bind_field("required_specificity_profile", kRequired, &A::required_specificity_profile, fields::text),
      bind_field("policies", kRequired, &A::policies, fields::list_of<AuthorityPolicy>(read_policy)),
      bind_field("hash", kRequired, &A::hash, fields::text),
      bind_field("signature", kOptional, &A::signature, fields::text),
      bind_field("owner", kOptional, &A::owner, fields::text),
      bind_field("created_at", kOptional, &A::created_at, fields::text),
      bind_field("approved_by", kOptional, &A::approved_by, fields::text),
      bind_field("evidence_ref", kOptional, &A::evidence_ref, fields::text),
  };
  return util::read_record<A>(reader, node, "AuthorityPack", table);
}

}  // namespace

// The pack goes through read_from_value, so its error texts carry no line and column suffix, while
// read_request and read_facts keep theirs.
util::RecordResult<AuthorityPack> read_pack(const util::Json& value) {
  return read_from_value(value, read_pack_node);
}

}  // namespace kiv::authority
