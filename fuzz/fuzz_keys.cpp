// libFuzzer harness for the key readers (sign_pack, verify_pack_signature): PEM text, the
// DER inside it, and the Ed25519 containers. The input is read as PEM under both labels,
// as either key, and its raw bytes as DER elements, walked without recursion. A private
// key that reads signs a pack; a public key that reads is used to verify one.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "packs/der_reader.h"
#include "packs/ed25519_keys.h"
#include "packs/pack_record.h"
#include "packs/pack_signing.h"
#include "packs/pem.h"

namespace {

// Every element of `der`, descending into constructed ones, up to a fixed element count.
void walk_der(std::span<const uint8_t> der) {
  constexpr size_t kMaxElements = 4096;
  std::vector<std::span<const uint8_t>> pending = {der};
  size_t elements = 0;
  while (!pending.empty() && elements < kMaxElements) {
    kiv::packs::DerReader reader(pending.back());
    pending.pop_back();
    while (!reader.at_end() && elements < kMaxElements) {
      std::optional<uint8_t> tag = reader.peek_tag();
      KIV_FUZZ_CHECK(tag.has_value());
      auto element = reader.read_any();
      if (!element) {
        KIV_FUZZ_CHECK(!element.error().empty());
        break;
      }
      ++elements;
      KIV_FUZZ_CHECK(element->tag == *tag);
      if (element->tag == kiv::packs::der_tag::kObjectIdentifier) {
        auto text = kiv::packs::object_identifier_text(element->contents);
        if (text) KIV_FUZZ_CHECK(!text->empty());
      }
      if ((element->tag & 0x20) != 0) pending.push_back(element->contents);
    }
  }
}

kiv::packs::SemanticPack sample_pack() {
  kiv::packs::SemanticPack pack;
  pack.schema_version = "0.3";
  pack.pack_id = "acme/sales/1.0.0";
  return pack;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = kiv::fuzz::as_text(data, size);
  walk_der({data, size});
  for (std::string_view label : {std::string_view("PRIVATE KEY"), std::string_view("PUBLIC KEY")}) {
    auto document = kiv::packs::decode_pem(text, label);
    if (!document) {
      KIV_FUZZ_CHECK(!document.error().empty());
      continue;
    }
    KIV_FUZZ_CHECK(document->der != nullptr && document->der_size <= document->der->size());
    walk_der(document->der->view(document->der_size));
  }
  auto private_key = kiv::packs::read_ed25519_private_key(text);
  if (private_key) {
    KIV_FUZZ_CHECK(*private_key != nullptr && (*private_key)->size() == kiv::packs::kEd25519KeySize);
    auto signed_pack = kiv::packs::sign_pack(sample_pack(), text);
    KIV_FUZZ_CHECK(signed_pack.has_value());
    KIV_FUZZ_CHECK(signed_pack->trust.signature.has_value());
  } else {
    KIV_FUZZ_CHECK(!private_key.error().empty());
    auto signed_pack = kiv::packs::sign_pack(sample_pack(), text);
    KIV_FUZZ_CHECK(!signed_pack.has_value());
    KIV_FUZZ_CHECK(signed_pack.error().starts_with("Signing error: "));
  }
  auto public_key = kiv::packs::read_ed25519_public_key(text);
  if (!public_key) {
    KIV_FUZZ_CHECK(!public_key.error().empty());
    KIV_FUZZ_CHECK(!kiv::packs::verify_pack_signature(sample_pack(), text));
  } else {
    kiv::packs::SemanticPack pack = sample_pack();
    pack.trust.signature = std::string(86, 'A') + "==";
    kiv::packs::verify_pack_signature(pack, text);
  }
  return 0;
}
