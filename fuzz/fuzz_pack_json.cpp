// libFuzzer harness for the pack readers and what runs on a pack read (SemanticPack
// .from_json, compute_pack_hash, validate_semantic_pack, diff_packs, sign_pack and
// verify_pack_signature, SemanticValidationResult.from_json, validate_graph_with_pack and
// resolve_concept). The input is one pack; or two separated by a line "%%", for the diff;
// or a pack, a source text and validation options, for graph validation and resolving the
// source text as a concept name. Checks: the fast and the shared record reader
// agree, the written form reads back unchanged with the same content hash, validation
// never fails, a pack differs from itself in nothing, and a pack signed with the test key
// verifies with its public key, keeps its content hash and is refused under another key.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "packs/pack_diff.h"
#include "packs/pack_hashes.h"
#include "packs/pack_record.h"
#include "packs/pack_signing.h"
#include "packs/graph_validation.h"
#include "packs/lookup_key.h"
#include "packs/pack_validation.h"
#include "packs/resolver.h"
#include "packs/validation_records.h"
#include "record_checks.h"
#include "util/json.h"
#include "util/unicode.h"

namespace {

using kiv::packs::SemanticPack;

// A key pair made for these checks only.
constexpr std::string_view kPrivateKey =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEII1mn/I1YC/v5sIS/y+b1zew4LJ2fFsEjB/FHA7C8OL7\n"
    "-----END PRIVATE KEY-----\n";
constexpr std::string_view kPublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAfq4H5VKF38LJnfTgma0t/r2BikjyFu5z6gdOrCVJxqY=\n"
    "-----END PUBLIC KEY-----\n";
// Another valid Ed25519 public key (RFC 8032, test 1).
constexpr std::string_view kOtherPublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\n"
    "-----END PUBLIC KEY-----\n";

void check_diff(const SemanticPack& old_pack, const SemanticPack& new_pack) {
  kiv::packs::PackDiff diff = kiv::packs::diff_packs(old_pack, new_pack);
  uint64_t counted = 0;
  for (uint64_t count : diff.counts) counted += count;
  KIV_FUZZ_CHECK(counted == diff.entries.size());
  for (size_t i = 1; i < diff.entries.size(); ++i) {
    KIV_FUZZ_CHECK(kiv::packs::sort_rank(diff.entries[i - 1].classification) <=
                   kiv::packs::sort_rank(diff.entries[i].classification));
  }
  KIV_FUZZ_CHECK(kiv::util::parse_json(kiv::packs::diff_json(diff)).has_value());
}

void check_pack(const SemanticPack& pack) {
  std::string written = kiv::fuzz::check_written_form(pack);
  const std::string hash = kiv::packs::compute_pack_hash(pack);
  auto reread = kiv::packs::read_record_json<SemanticPack>(written);
  KIV_FUZZ_CHECK(reread.has_value() && kiv::packs::compute_pack_hash(*reread) == hash);

  auto findings = kiv::packs::validate_pack(pack);
  KIV_FUZZ_CHECK(findings.has_value());
  for (const auto& finding : *findings) kiv::fuzz::check_written_form(finding);

  KIV_FUZZ_CHECK(kiv::packs::diff_packs(pack, pack).entries.empty());

  auto signed_pack = kiv::packs::sign_pack(pack, kPrivateKey);
  KIV_FUZZ_CHECK(signed_pack.has_value());
  KIV_FUZZ_CHECK(kiv::packs::verify_pack_signature(*signed_pack, kPublicKey));
  KIV_FUZZ_CHECK(!kiv::packs::verify_pack_signature(*signed_pack, kOtherPublicKey));
  KIV_FUZZ_CHECK(kiv::packs::compute_pack_hash(*signed_pack) == hash);
  kiv::fuzz::check_written_form(*signed_pack);
}

void check_graph_validation(const SemanticPack& pack, std::string_view source,
                            std::string_view options_text) {
  // Source text reaches these from Python strings only, so it is always UTF-8.
  if (!kiv::util::is_valid_utf8(source)) return;
  kiv::packs::normalize_lookup_key(source);
  auto options = kiv::fuzz::read_record_checked<kiv::packs::ValidationOptions>(options_text);
  if (!options) return;
  kiv::fuzz::check_written_form(*options);
  kiv::packs::SemanticValidationResult result = kiv::packs::validate_graph_with_pack(pack, source, *options);
  kiv::fuzz::check_written_form(result);
  std::string resolution = kiv::packs::resolution_json(kiv::packs::resolve(source, pack, *options));
  KIV_FUZZ_CHECK(kiv::util::parse_json(resolution).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> documents = kiv::fuzz::split_documents(kiv::fuzz::as_text(data, size));
  if (documents.size() > 3) return 0;
  if (documents.size() == 3) {
    auto pack = kiv::fuzz::read_record_checked<SemanticPack>(documents[0]);
    if (pack) check_graph_validation(*pack, documents[1], documents[2]);
    return 0;
  }
  std::vector<std::optional<SemanticPack>> packs;
  for (std::string_view document : documents) {
    packs.push_back(kiv::fuzz::read_record_checked<SemanticPack>(document));
    if (packs.back()) check_pack(*packs.back());
    auto result = kiv::fuzz::read_record_checked<kiv::packs::SemanticValidationResult>(document);
    if (result) kiv::fuzz::check_written_form(*result);
  }
  if (packs.size() == 2 && packs[0] && packs[1]) {
    check_diff(*packs[0], *packs[1]);
    check_diff(*packs[1], *packs[0]);
  }
  return 0;
}
