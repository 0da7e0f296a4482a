// libFuzzer harness for the pack build input (build_semantic_pack): the fast and the
// shared reader agree and the input's written form reads back unchanged; a build either
// is rejected with findings or yields a pack whose content hash is the one reported, whose
// written form reads back unchanged and which a diff against itself finds unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "packs/pack_build.h"
#include "packs/pack_diff.h"
#include "packs/pack_hashes.h"
#include "packs/pack_validation.h"
#include "packs/review_records.h"
#include "record_checks.h"
#include "util/timestamp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto input = kiv::fuzz::read_record_checked<kiv::packs::PackBuildInput>(kiv::fuzz::as_text(data, size));
  if (!input) return 0;
  kiv::fuzz::check_written_form(*input);

  // A fixed build time keeps every run of one input alike.
  auto now = kiv::util::Timestamp::from_unix(1700000000, 0);
  KIV_FUZZ_CHECK(now.has_value());
  kiv::packs::BuildOutcome outcome = kiv::packs::build_pack(std::move(*input), *now);
  if (auto* rejected = std::get_if<kiv::packs::RejectedBuild>(&outcome)) {
    KIV_FUZZ_CHECK(!rejected->findings.empty());
    for (const auto& finding : rejected->findings) kiv::fuzz::check_written_form(finding);
    return 0;
  }
  const auto& built = std::get<kiv::packs::BuiltPack>(outcome);
  KIV_FUZZ_CHECK(kiv::packs::compute_pack_hash(built.pack) == built.content_hash);
  KIV_FUZZ_CHECK(built.pack.meaning_fingerprint == built.meaning_fingerprint);
  kiv::fuzz::check_written_form(built.pack);
  for (const auto& finding : built.findings) kiv::fuzz::check_written_form(finding);
  for (const auto& advisory : built.advisories) kiv::fuzz::check_written_form(advisory);
  KIV_FUZZ_CHECK(kiv::packs::validate_pack(built.pack).has_value());
  KIV_FUZZ_CHECK(kiv::packs::diff_packs(built.pack, built.pack).entries.empty());
  return 0;
}
