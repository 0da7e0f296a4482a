// Signing and verification with OpenSSL's Ed25519 (deterministic signatures).
//
// OpenSSL reports failures on its thread-local error queue; every operation here marks
// the queue first and pops back to the mark, so no error of ours is left behind for the
// host (or for Python's own ssl module) to trip over.
#include "packs/pack_signing.h"

#include <array>
#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "packs/base64.h"
#include "packs/ed25519_keys.h"
#include "packs/pack_hashes.h"

namespace kiv::packs {
namespace {

// The tag is the first line of every payload, so a signature made over a payload with another tag
// does not verify here.
constexpr std::string_view kPayloadTag = "GLIMMERWOLD_SEMANTIC_PACK_V0_3";
// Ed25519 signatures are always 64 bytes; both signing and verification reject any other length.
constexpr size_t kSignatureSize = 64;

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using KeyHandle = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using ContextHandle = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

// Restores the OpenSSL error queue to its state at construction.
class ErrorQueueMark {
 public:
  // Declared first in sign_pack and verify_pack_signature, so on every return path the destructor
  // discards each error pushed during the operation.
  ErrorQueueMark() { ERR_set_mark(); }
  ~ErrorQueueMark() { ERR_pop_to_mark(); }
  ErrorQueueMark(const ErrorQueueMark&) = delete;
  ErrorQueueMark& operator=(const ErrorQueueMark&) = delete;
};

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The seed is loaded as a raw Ed25519 private key. Ed25519 in OpenSSL takes no separate digest and
// must be used one-shot, hence the null digest and the single EVP_DigestSign call.
std::expected<std::array<uint8_t, kSignatureSize>, std::string> sign_bytes(const SecretBytes& seed,
                                                                           std::string_view payload) {
  KeyHandle key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  if (!key) return std::unexpected(std::string("PKCS#8 cryptographic key data malformed"));
  ContextHandle context(EVP_MD_CTX_new());
  std::array<uint8_t, kSignatureSize> signature{};
  size_t signature_size = signature.size();
  // Short-circuit order matters: signing runs only once the context exists and init succeeded, and
  // a written length other than 64 also counts as failure.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &signature_size, bytes_of(payload), payload.size()) !=
          1 ||
      signature_size != kSignatureSize) {
    return std::unexpected(std::string("Ed25519 signing failed"));
  }
  return signature;
}

bool verify_bytes(const Ed25519PublicKey& public_key, std::span<const uint8_t> signature,
                  std::string_view payload) {
  // Every failure collapses to false: an unusable key, context allocation, init, or a signature
  // that does not check. No error detail is kept.
  KeyHandle key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  if (!key) return false;
  ContextHandle context(EVP_MD_CTX_new());
  return context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(context.get(), signature.data(), signature.size(), bytes_of(payload),
                          payload.size()) == 1;
}

}  // namespace

// compute_pack_hash takes its argument by value, so this copies the whole pack. The content hash
// blanks the creation time and signature fields and sorts the arrays, so signing or re-signing a
// pack leaves its payload unchanged.
std::string signing_payload(const SemanticPack& pack) {
  std::string payload(kPayloadTag);
  payload += '\n';
  payload += compute_pack_hash(pack);
  payload += '\n';
  payload += pack.pack_id;
  payload += '\n';
  payload += pack.schema_version;
  payload += '\n';
  return payload;
}

// Only the signature, its algorithm and the state are set; signed_by keeps whatever the pack
// already held.
std::expected<SemanticPack, std::string> sign_pack(SemanticPack pack, std::string_view private_key_pem) {
  ErrorQueueMark mark;
  auto seed = read_ed25519_private_key(private_key_pem);
  if (!seed) return std::unexpected("Signing error: " + seed.error());
  auto signature = sign_bytes(**seed, signing_payload(pack));
  if (!signature) return std::unexpected("Signing error: " + signature.error());
  pack.trust.signature = base64_encode(*signature);
  pack.trust.signature_alg = std::string(kSignatureAlgorithm);
  pack.trust.signature_state = SignatureState::Signed;
  return pack;
}

bool verify_pack_signature(const SemanticPack& pack, std::string_view public_key_pem) {
  ErrorQueueMark mark;
  auto public_key = read_ed25519_public_key(public_key_pem);
  // A pack without a signature fails before any decoding; signature_state is never read.
  if (!public_key || !pack.trust.signature) return false;
  std::array<uint8_t, kSignatureSize> signature{};
  const std::string& text = *pack.trust.signature;
  // The size check rejects wrong-length text before anything is decoded into the fixed 64-byte
  // buffer.
  if (base64_decoded_size(text) != kSignatureSize || !base64_decode_into(text, signature)) return false;
  return verify_bytes(*public_key, signature, signing_payload(pack));
}

}  // namespace kiv::packs
