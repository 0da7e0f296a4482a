// The pack hashes. Canonical texts are written straight from the records, keys in
// ascending byte order, instead of through generic JSON values: the same bytes, without
// building a second copy of a large pack.
#include "packs/pack_hashes.h"

#include <algorithm>
#include <vector>

#include "packs/canonical_json.h"
#include "packs/pack_order.h"
#include "packs/record_writer.h"
#include "packs/streaming_hash.h"
#include "util/json.h"
#include "util/cancellation.h"

namespace kiv::packs {
namespace {

void append_sorted_strings(std::string& out, std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  RecordWriter writer{out, KeyOrder::Sorted};
  write_value(writer, items);
}

// The pack as its content hash sees it: blanked, unsigned, in canonical order.
void prepare_for_content_hash(SemanticPack& pack) {
  pack.created_at.clear();
  pack.review_manifest_hash.clear();
  pack.trust.signed_by.reset();
  pack.trust.signature_alg.reset();
  pack.trust.signature.reset();
  pack.trust.signature_state = SignatureState::Unsigned;
  sort_pack(pack);
}

}  // namespace

std::string content_canonical_json(SemanticPack pack) {
  prepare_for_content_hash(pack);
  return write_record_json(pack, KeyOrder::Sorted);
}

std::string compute_pack_hash(SemanticPack pack) {
  prepare_for_content_hash(pack);
  return hash_prepared_pack(pack);
}

// Hashed while written, so a large pack's canonical text is never held whole.
std::string hash_prepared_pack(const SemanticPack& pack) {
  StreamingHash hash;
  std::string chunk;
  RecordWriter writer{chunk, KeyOrder::Sorted,
                      [](void* context, std::string& text) {
                        static_cast<StreamingHash*>(context)->update(text);
                        text.clear();
                      },
                      &hash};
  write_value(writer, pack);
  hash.update(chunk);
  return hash.finish();
}

std::string definition_hash(const ConceptDef& concept_def) {
  std::string out = "{\"counterexamples\":";
  append_sorted_strings(out, concept_def.counterexamples);
  out += ",\"examples\":";
  append_sorted_strings(out, concept_def.examples);
  out += ",\"status\":\"";
  out += spelling(concept_def.status);
  out += "\",\"text\":";
  util::append_json_string(out, concept_def.definition.text);
  out += '}';
  return hash_bytes(out);
}

std::string meaning_fingerprint(std::span<const ConceptDef> concepts) {
  std::vector<const ConceptDef*> ordered;
  ordered.reserve(concepts.size());
  for (const ConceptDef& concept_def : concepts) ordered.push_back(&concept_def);
  // Every entry has subject_type "concept", so the order is that of the ids.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const ConceptDef* a, const ConceptDef* b) { return a->id < b->id; });
  std::string out = "[";
  for (size_t i = 0; i < ordered.size(); ++i) {
    util::poll_cancellation();
    const ConceptDef& concept_def = *ordered[i];
    if (i > 0) out += ',';
    out += "{\"decision_ref\":";
    util::append_json_string(out, concept_def.definition.decision_ref);
    out += ",\"definition_hash\":";
    util::append_json_string(out, concept_def.definition.definition_hash);
    out += ",\"status\":\"";
    out += spelling(concept_def.status);
    out += "\",\"subject_id\":";
    util::append_json_string(out, concept_def.id);
    out += ",\"subject_type\":\"concept\"}";
  }
  out += ']';
  return hash_bytes(out);
}

std::string review_manifest_hash(std::span<const ReviewRecord> records) {
  std::vector<ReviewRecord> sorted(records.begin(), records.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const ReviewRecord& a, const ReviewRecord& b) {
    return a.decision_id < b.decision_id;
  });
  return hash_bytes(write_record_json(sorted, KeyOrder::Declared));
}

std::string build_config_hash() {
  return hash_bytes("{}");
}

}  // namespace kiv::packs
