// The field tables of the environment configuration and its parts.
#include <array>

#include "authority/field_readers.h"
#include "authority/records_reader.h"

namespace kiv::authority {
namespace {

using namespace field_tables;

// Each reader binds JSON keys to members in a function-local static table, which is built on the
// first call and reused after that. The table's presence rules are kRequired, kDefault and
// kOptional, and util::read_record applies them with the type name as the label.
util::RecordResult<SpecificityProfile> read_profile(const Reader& reader, Node node) {
  using P = SpecificityProfile;
  static const std::array<RecordField<P>, 4> table = {
      bind_field("id", kRequired, &P::id, fields::text),
      bind_field("dimensions", kRequired, &P::dimensions, fields::texts),
      bind_field("scoring_rules", kRequired, &P::scoring_rules,
                 [](const Reader& r, Node n) {
                   // scoring_rules is read as a JSON object, and each member value is read as an
                   // unsigned 64-bit integer under its key.
                   return r.read_map<uint64_t>(n, [&](Node v) { return r.read_u64(v); });
                 }),
      bind_field("hash", kRequired, &P::hash, fields::text),
  };
  return util::read_record<P>(reader, node, "SpecificityProfile", table);
}

// The JSON key is "default" and the member is default_decision, because the key cannot be used as
// a C++ name.
util::RecordResult<UnknownHandlingDefault> read_unknown_default(const Reader& reader, Node node) {
  using D = UnknownHandlingDefault;
  static const std::array<RecordField<D>, 1> table = {
      bind_field("default", kRequired, &D::default_decision, fields::final_decision),
  };
  return util::read_record<D>(reader, node, "UnknownHandlingDefault", table);
}

// The key "override_" keeps the member's trailing underscore, so a configuration must spell it
// that way. All four modalities are required.
util::RecordResult<UnknownHandlingConfig> read_unknown_handling(const Reader& reader, Node node) {
  using U = UnknownHandlingConfig;
  static const std::array<RecordField<U>, 4> table = {
      bind_field("permission", kRequired, &U::permission, read_unknown_default),
      bind_field("prohibition", kRequired, &U::prohibition, read_unknown_default),
      bind_field("obligation", kRequired, &U::obligation, read_unknown_default),
      bind_field("override_", kRequired, &U::override_, read_unknown_default),
  };
  return util::read_record<U>(reader, node, "UnknownHandlingConfig", table);
}

// The two flags marked kDefault keep the struct default of false when absent, and the five
// optional texts stay nullopt when absent. The remaining fields, max_response_latency_ms among
// them, must appear.
util::RecordResult<FactSource> read_source(const Reader& reader, Node node) {
  using S = FactSource;
  static const std::array<RecordField<S>, 11> table = {
      bind_field("id", kRequired, &S::id, fields::text),
      bind_field("source_class", kRequired, &S::source_class, fields::source_class),
      bind_field("allowed_paths", kRequired, &S::allowed_paths, fields::texts),
      bind_field("evidence_required", kDefault, &S::evidence_required, common::boolean),
      bind_field("signature_required", kDefault, &S::signature_required, common::boolean),
      bind_field("max_response_latency_ms", kRequired, &S::max_response_latency_ms, common::u64),
      bind_field("health_endpoint", kOptional, &S::health_endpoint, fields::text),
      bind_field("credential_ref", kOptional, &S::credential_ref, fields::text),
      bind_field("schema_ref", kOptional, &S::schema_ref, fields::text),
      bind_field("owner", kOptional, &S::owner, fields::text),
      bind_field("recovery_hint", kOptional, &S::recovery_hint, fields::text),
  };
  return util::read_record<S>(reader, node, "FactSource", table);
}

// source_classes is read with fields::source_classes, so each entry must be one of the
// source-class spellings.
util::RecordResult<TransformInput> read_transform_input(const Reader& reader, Node node) {
  using I = TransformInput;
  static const std::array<RecordField<I>, 2> table = {
      bind_field("fact_path", kRequired, &I::fact_path, fields::text),
      bind_field("source_classes", kRequired, &I::source_classes, fields::source_classes),
  };
  return util::read_record<I>(reader, node, "TransformInput", table);
}

util::RecordResult<TransformOutput> read_transform_output(const Reader& reader, Node node) {
  using O = TransformOutput;
  static const std::array<RecordField<O>, 1> table = {
      bind_field("fact_path", kRequired, &O::fact_path, fields::text),
  };
  return util::read_record<O>(reader, node, "TransformOutput", table);
}

// The four access flags may be omitted and then stay false. side_effects and global_state_access
// must appear even when they are false.
util::RecordResult<PurityFlags> read_purity(const Reader& reader, Node node) {
  using P = PurityFlags;
  static const std::array<RecordField<P>, 6> table = {
      bind_field("network_access", kDefault, &P::network_access, common::boolean),
      bind_field("filesystem_access", kDefault, &P::filesystem_access, common::boolean),
      bind_field("clock_access", kDefault, &P::clock_access, common::boolean),
      bind_field("random_access", kDefault, &P::random_access, common::boolean),
      bind_field("side_effects", kRequired, &P::side_effects, common::boolean),
      bind_field("global_state_access", kRequired, &P::global_state_access, common::boolean),
  };
  return util::read_record<P>(reader, node, "PurityFlags", table);
}

// The transform's purity is read but not judged here. build_environment and validate reject impure
// transforms later.
util::RecordResult<FactTransform> read_transform(const Reader& reader, Node node) {
  using T = FactTransform;
  static const std::array<RecordField<T>, 7> table = {
      bind_field("id", kRequired, &T::id, fields::text),
      bind_field("version", kRequired, &T::version, fields::text),
      bind_field("hash", kRequired, &T::hash, fields::text),
      bind_field("inputs", kRequired, &T::inputs, fields::list_of<TransformInput>(read_transform_input)),
      bind_field("output", kRequired, &T::output, read_transform_output),
      bind_field("purity", kDefault, &T::purity, read_purity),
      bind_field("determinism_tests", kRequired, &T::determinism_tests, fields::texts),
  };
  return util::read_record<T>(reader, node, "FactTransform", table);
}

// Returns a reference to the one static table, so every call shares the same instance.
const std::array<RecordField<AuthorityEnvironmentConfig>, 9>& config_fields() {
  using C = AuthorityEnvironmentConfig;
  static const std::array<RecordField<C>, 9> table = {
      bind_field("resolver_semantics_version", kRequired, &C::resolver_semantics_version, fields::text),
      bind_field("specificity_profile", kRequired, &C::specificity_profile, read_profile),
      bind_field("unknown_handling", kRequired, &C::unknown_handling, read_unknown_handling),
      bind_field("fact_sources", kRequired, &C::fact_sources, fields::list_of<FactSource>(read_source)),
      bind_field("fact_transforms", kRequired, &C::fact_transforms,
                 fields::list_of<FactTransform>(read_transform)),
      bind_field("authority_packs", kRequired, &C::authority_packs,
                 fields::list_of<util::Json>(common::json)),
      bind_field("strict_mode", kDefault, &C::strict_mode, common::boolean),
      bind_field("compatibility_lowering_version", kRequired, &C::compatibility_lowering_version,
                 fields::text),
      bind_field("resolver_version", kRequired, &C::resolver_version, fields::text),
  };
  return table;
}

}  // namespace

// The configuration comes from the text in one pass over config_fields(). The result holds either
// the record or the reader's error.
util::RecordResult<AuthorityEnvironmentConfig> read_config(std::string_view text) {
  return util::read_record_text<AuthorityEnvironmentConfig>(text, "AuthorityEnvironmentConfig",
                                                            config_fields());
}

}  // namespace kiv::authority
