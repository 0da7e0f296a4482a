// Decoding the PKCS#8 and SubjectPublicKeyInfo containers of Ed25519 keys.
//
//   PrivateKeyInfo ::= SEQUENCE { version INTEGER (0 | 1), algorithm AlgorithmIdentifier,
//                                 privateKey OCTET STRING (holding OCTET STRING (32 bytes)),
//                                 attributes [0] OPTIONAL, publicKey [1] OPTIONAL }
//   SubjectPublicKeyInfo ::= SEQUENCE { algorithm AlgorithmIdentifier, subjectPublicKey BIT STRING }
//   AlgorithmIdentifier ::= SEQUENCE { id-Ed25519 (1.3.101.112) }  -- no parameters
#include "packs/ed25519_keys.h"

#include <algorithm>
#include <cstring>

#include "packs/der_reader.h"
#include "packs/pem.h"
#include "util/echo.h"

namespace kiv::packs {
namespace {

// Contents of the id-Ed25519 OBJECT IDENTIFIER; compared byte for byte, so dotted text is built
// only for a mismatch.
constexpr std::array<uint8_t, 3> kEd25519Oid = {0x2b, 0x65, 0x70};
// Context-specific tags of the optional PKCS#8 fields: [0] attributes, constructed, and [1] public
// key, primitive.
constexpr uint8_t kAttributesTag = 0xa0;
constexpr uint8_t kPublicKeyTag = 0x81;

// Kinds of failure in an AlgorithmIdentifier; algorithm_error turns each into its message.
enum class AlgorithmFault { None, Encoding, OtherAlgorithm, Parameters };

struct AlgorithmCheck {
  AlgorithmFault fault = AlgorithmFault::None;
  std::string detail;
};

// Consumes the AlgorithmIdentifier from `outer`; anything after the OID inside it, even a NULL, is
// a Parameters fault.
AlgorithmCheck check_algorithm(DerReader& outer) {
  auto algorithm = outer.read(der_tag::kSequence, "AlgorithmIdentifier");
  if (!algorithm) return {AlgorithmFault::Encoding, algorithm.error()};
  DerReader reader(*algorithm);
  auto oid = reader.read(der_tag::kObjectIdentifier, "OBJECT IDENTIFIER");
  if (!oid) return {AlgorithmFault::Encoding, oid.error()};
  if (!std::ranges::equal(*oid, kEd25519Oid)) {
    auto text = object_identifier_text(*oid);
    // A foreign OID whose contents cannot be rendered is reported as an encoding fault, not as
    // another algorithm.
    if (!text) return {AlgorithmFault::Encoding, text.error()};
    return {AlgorithmFault::OtherAlgorithm, *text};
  }
  if (!reader.at_end()) return {AlgorithmFault::Parameters, {}};
  return {};
}

std::string asn1_error(std::string_view fault) {
  return "PKCS#8 ASN.1 error: " + std::string(fault);
}

// `container` prefixes the algorithm messages; the default case covers Parameters, as callers pass
// only a check that has a fault.
std::string algorithm_error(const AlgorithmCheck& check, const char* container) {
  switch (check.fault) {
    case AlgorithmFault::Encoding:
      return asn1_error(check.detail);
    case AlgorithmFault::OtherAlgorithm:
      return std::string(container) + " algorithm is not Ed25519 (OID " + util::echoed(check.detail) + ")";
    default:
      return std::string(container) + " algorithm parameters malformed";
  }
}

// Everything after the private key octets: the optional attributes and public key, in
// that order, and nothing else.
std::expected<void, std::string> check_private_key_tail(DerReader& reader) {
  // Each optional field is accepted at most once and only in this order; a public key followed by
  // attributes leaves data behind and fails the end check.
  for (uint8_t allowed : {kAttributesTag, kPublicKeyTag}) {
    if (reader.peek_tag() != allowed) continue;
    // Only the field's framing is read; its contents are not inspected.
    auto element = reader.read_any();
    if (!element) return std::unexpected(asn1_error(element.error()));
  }
  if (!reader.at_end()) return std::unexpected(asn1_error("unexpected data after the private key"));
  return {};
}

std::expected<std::unique_ptr<SecretBytes>, std::string> read_private_key_info(std::span<const uint8_t> der) {
  DerReader outer(der);
  auto info = outer.read(der_tag::kSequence, "PrivateKeyInfo SEQUENCE");
  if (!info) return std::unexpected(asn1_error(info.error()));
  // The SEQUENCE must span the whole DER input.
  if (!outer.at_end()) return std::unexpected(asn1_error("trailing data after PrivateKeyInfo"));
  DerReader reader(*info);
  auto version = reader.read(der_tag::kInteger, "version INTEGER");
  if (!version) return std::unexpected(asn1_error(version.error()));
  // The version must be a single content byte holding 0 or 1.
  if (version->size() != 1 || (*version)[0] > 1) return std::unexpected(asn1_error("unsupported version"));
  const AlgorithmCheck algorithm = check_algorithm(reader);
  if (algorithm.fault != AlgorithmFault::None) return std::unexpected(algorithm_error(algorithm, "PKCS#8"));
  auto private_key = reader.read(der_tag::kOctetString, "privateKey OCTET STRING");
  if (!private_key) return std::unexpected(asn1_error(private_key.error()));
  // The tail is checked before the seed is unwrapped, so trailing data reports as an ASN.1 error
  // even when the seed is also malformed.
  if (auto tail = check_private_key_tail(reader); !tail) return std::unexpected(tail.error());

  // The private key octets hold the seed as an OCTET STRING of its own.
  DerReader key_reader(*private_key);
  auto seed = key_reader.read(der_tag::kOctetString, "CurvePrivateKey");
  // Any fault in the inner OCTET STRING, including a seed not exactly 32 bytes long or data after
  // it, gives one generic message without the ASN.1 prefix.
  if (!seed || seed->size() != kEd25519KeySize || !key_reader.at_end()) {
    return std::unexpected(std::string("PKCS#8 cryptographic key data malformed"));
  }
  // The seed is copied straight into the SecretBytes buffer whose ownership passes to the caller.
  auto out = std::make_unique<SecretBytes>(kEd25519KeySize);
  std::memcpy(out->data(), seed->data(), kEd25519KeySize);
  return out;
}

std::expected<Ed25519PublicKey, std::string> read_public_key_info(std::span<const uint8_t> der) {
  DerReader outer(der);
  auto info = outer.read(der_tag::kSequence, "SubjectPublicKeyInfo SEQUENCE");
  if (!info) return std::unexpected(info.error());
  if (!outer.at_end()) return std::unexpected(std::string("trailing data after SubjectPublicKeyInfo"));
  DerReader reader(*info);
  const AlgorithmCheck algorithm = check_algorithm(reader);
  if (algorithm.fault != AlgorithmFault::None) return std::unexpected(algorithm_error(algorithm, "SPKI"));
  // Reader errors on this path are returned as they come, without the prefix the private key path
  // adds.
  auto bits = reader.read(der_tag::kBitString, "subjectPublicKey BIT STRING");
  if (!bits) return std::unexpected(bits.error());
  if (!reader.at_end()) return std::unexpected(std::string("trailing data after the public key"));
  // One leading byte counts the unused bits, which must be none.
  if (bits->size() != kEd25519KeySize + 1 || (*bits)[0] != 0) {
    return std::unexpected(std::string("SPKI public key data malformed"));
  }
  Ed25519PublicKey key{};
  // Skips the unused-bits byte and copies the 32 key bytes.
  std::memcpy(key.data(), bits->data() + 1, kEd25519KeySize);
  return key;
}

}  // namespace

// PEM failures get the ASN.1 prefix here, while the public key path returns them unchanged.
std::expected<std::unique_ptr<SecretBytes>, std::string> read_ed25519_private_key(std::string_view pem) {
  auto document = decode_pem(pem, "PRIVATE KEY");
  if (!document) return std::unexpected(asn1_error(document.error()));
  // Only the first der_size bytes of the decoded buffer are parsed.
  return read_private_key_info(document->der->view(document->der_size));
}

std::expected<Ed25519PublicKey, std::string> read_ed25519_public_key(std::string_view pem) {
  auto document = decode_pem(pem, "PUBLIC KEY");
  if (!document) return std::unexpected(document.error());
  return read_public_key_info(document->der->view(document->der_size));
}

}  // namespace kiv::packs
