// Streaming writers of the decision and trace records.
#include "authority/output_writer.h"

#include <algorithm>

#include "util/json.h"

namespace kiv::authority {
namespace {

// Writes the members of one object; the caller opens and closes the braces.
class Members {
 public:
  // Holds a reference to the caller's text, so that text must outlive this object. Every write
  // appends at the current end of the text.
  explicit Members(std::string& out) : out_(out) {}

  // Grows the text once by the exact size and fills it in place: a comma before every member after
  // the first, then the quoted name and a colon. As the second member, "id" needs 1 + 2 + 3 = 6
  // characters and becomes ,"id":. The text is returned so the caller can append the value
  // directly after the colon.
  std::string& key(std::string_view name) {
    // Keys are fixed ASCII names that need no escaping.
    const size_t at = out_.size();
    const size_t comma = first_ ? 0 : 1;
    out_.resize(at + comma + name.size() + 3);
    char* cursor = out_.data() + at;
    if (comma) *cursor++ = ',';
    *cursor++ = '"';
    cursor = std::copy(name.begin(), name.end(), cursor);
    *cursor++ = '"';
    *cursor = ':';
    // Every later key of this object now gets a leading comma.
    first_ = false;
    return out_;
  }
  void text(std::string_view name, std::string_view value) { util::append_json_string(key(name), value); }
  // Writes the key with a null value when there is no text, so the key is always present in the
  // output.
  void optional_text(std::string_view name, const std::optional<std::string>& value) {
    if (value) {
      text(name, *value);
    } else {
      key(name) += "null";
    }
  }
  // Only when there is a value: the key is left out otherwise.
  void text_if_present(std::string_view name, const std::optional<std::string>& value) {
    if (value) text(name, *value);
  }
  void boolean(std::string_view name, bool value) { key(name) += value ? "true" : "false"; }
  template <class Enum>
  void spelling(std::string_view name, Enum value) {
    util::append_json_string(key(name), json_spelling(value));
  }
  void texts(std::string_view name, std::span<const std::string> values) {
    append_string_array(key(name), values);
  }
  // Writes a list of source classes, each as its JSON spelling in a quoted string. An empty list
  // gives [].
  void classes(std::string_view name, std::span<const SourceClass> values) {
    std::string& out = key(name);
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out += ',';
      util::append_json_string(out, json_spelling(values[i]));
    }
    out += ']';
  }
  // A list of objects, each written by `write(Members&, item)`.
  template <class Item, class WriteItem>
  void objects(std::string_view name, std::span<const Item> items, WriteItem write) {
    std::string& out = key(name);
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += ',';
      out += '{';
      Members inner(out);
      write(inner, items[i]);
      out += '}';
    }
    out += ']';
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// The key order written here is the order of the keys in each fact_envelopes entry of the trace.
void write_summary(Members& m, const FactEnvelopeSummary& entry) {
  m.text("path", entry.path);
  m.spelling("source_class", entry.source_class);
  m.text("source_id", entry.source_id);
  m.boolean("trusted", entry.trusted);
}

// The reason is written as its fixed text from trust_reason_text, not as a number.
void write_trust_decision(Members& m, const FactTrustDecision& entry) {
  m.text("fact_path", entry.fact_path);
  m.classes("required_sources", entry.required_sources);
  m.spelling("observed_source", entry.observed_source);
  m.boolean("trusted", entry.trusted);
  m.text("reason", trust_reason_text(entry.reason));
  m.text_if_present("evidence_ref", entry.evidence_ref);
}

void write_lineage(Members& m, const DerivedFactLineage& entry) {
  m.text("transform_id", entry.transform_id);
  m.text("transform_version", entry.transform_version);
  m.text("transform_hash", entry.transform_hash);
  m.texts("input_fact_paths", entry.input_fact_paths);
  m.classes("input_source_classes", entry.input_source_classes);
  m.spelling("effective_trust", entry.effective_trust);
  m.boolean("trust_upgrade_applied", entry.trust_upgrade_applied);
}

void write_unknown_decision(Members& m, const UnknownDecision& entry) {
  m.text("policy_id", entry.policy_id);
  m.boolean("unknown_handling_applied", entry.unknown_handling_applied);
  m.spelling("unknown_modality", entry.unknown_modality);
  m.spelling("unknown_default_result", entry.unknown_default_result);
  m.text("unknown_reason", entry.unknown_reason);
  m.texts("affected_fact_paths", entry.affected_fact_paths);
  m.texts("fact_source_ids", entry.fact_source_ids);
  m.text("availability_classification", entry.availability_classification);
  m.text_if_present("operator_action_hint", entry.operator_action_hint);
}

void write_lowering_decision(Members& m, const CompatibilityLoweringDecision& entry) {
  m.text("policy_id", entry.policy_id);
  m.text("original_expression", entry.original_expression);
  m.boolean("lowered", entry.lowered);
  m.text_if_present("reason", entry.reason);
}

void write_step(Members& m, const ConflictResolutionStep& entry) {
  m.text("step", entry.step);
  m.text("policy_id", entry.policy_id);
  m.text("result", entry.result);
}

}  // namespace

// Escapes each text through append_json_string and puts commas only between elements. An empty
// span gives [].
void append_string_array(std::string& out, std::span<const std::string> texts) {
  out += '[';
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    util::append_json_string(out, texts[i]);
  }
  out += ']';
}

// The opening brace is written before Members starts, and key adds every comma, so the result is
// {"decision_id":...,"operator_action_hint":null} when there is no hint.
std::string write_decision(const AuthorityDecision& decision) {
  std::string out = "{";
  Members m(out);
  m.text("decision_id", decision.decision_id);
  m.text("request_id", decision.request_id);
  m.spelling("final_decision", decision.final_decision);
  m.text("reason_code", decision.reason_code);
  m.text("trace_ref", decision.trace_ref);
  m.optional_text("operator_action_hint", decision.operator_action_hint);
  out += '}';
  return out;
}

std::string write_trace(const DecisionTrace& trace) {
  std::string out;
  // Room for the fixed part and a typical entry of each list, so the text is rarely
  // moved while it grows.
  out.reserve(1024 + 96 * trace.fact_envelopes.size() + 160 * trace.fact_trust_decisions.size() +
              256 * (trace.derived_fact_lineage.size() + trace.unknown_decisions.size()) +
              32 * (trace.candidate_policies.size() + trace.applicable_policies.size()) +
              96 * trace.conflict_resolution_steps.size());
  // Members begins writing only after this brace, so its first key gets no comma.
  out += '{';
  Members m(out);
  m.text("decision_id", trace.decision_id);
  m.text("request_id", trace.request_id);
  m.text("ir_hash", trace.ir_hash);
  m.texts("pack_hashes", trace.pack_hashes);
  m.text("resolver_version", trace.resolver_version);
  m.text("resolver_semantics_version", trace.resolver_semantics_version);
  m.text("resolver_semantics_hash", trace.resolver_semantics_hash);
  m.text("specificity_profile_id", trace.specificity_profile_id);
  m.text("specificity_profile_hash", trace.specificity_profile_hash);
  m.text("specificity_profile_source", trace.specificity_profile_source);
  m.texts("specificity_profile_conflicts", trace.specificity_profile_conflicts);
  m.text("unknown_handling_config_hash", trace.unknown_handling_config_hash);
  m.text("compatibility_lowering_version", trace.compatibility_lowering_version);
  m.text("action_request_hash", trace.action_request_hash);
  // The Item type is named explicitly because template deduction does not convert a vector to
  // std::span<const Item>.
  m.objects<FactEnvelopeSummary>("fact_envelopes", trace.fact_envelopes, write_summary);
  m.objects<FactTrustDecision>("fact_trust_decisions", trace.fact_trust_decisions, write_trust_decision);
  m.objects<DerivedFactLineage>("derived_fact_lineage", trace.derived_fact_lineage, write_lineage);
  m.texts("candidate_policies", trace.candidate_policies);
  m.texts("applicable_policies", trace.applicable_policies);
  m.texts("incomparable_policies", trace.incomparable_policies);
  m.objects<UnknownDecision>("unknown_decisions", trace.unknown_decisions, write_unknown_decision);
  m.objects<CompatibilityLoweringDecision>("compatibility_lowering_decisions",
                                           trace.compatibility_lowering_decisions, write_lowering_decision);
  m.objects<ConflictResolutionStep>("conflict_resolution_steps", trace.conflict_resolution_steps, write_step);
  m.spelling("final_decision", trace.final_decision);
  m.spelling("claim_level", trace.claim_level);
  // Written as null when absent, unlike the optional members inside list entries, which are left
  // out.
  m.optional_text("validation_suite_ref", trace.validation_suite_ref);
  m.text("created_at", trace.created_at);
  out += '}';
  return out;
}

}  // namespace kiv::authority
