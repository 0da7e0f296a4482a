// Ed25519 signatures over packs. The signature covers a short payload naming the pack's
// content hash, id and schema version, so it survives re-serialisation, reordering of
// arrays, a new creation time and re-signing.
//
// Verification needs the caller's trusted public key. Nothing else in the system checks
// signatures: graph validation's `require_signed_pack` reads only the pack's own
// `trust.signature_state` field, which anyone can set, so hosts must call
// verify_pack_signature with their key before relying on a pack.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "packs/pack_record.h"

namespace kiv::packs {

inline constexpr std::string_view kSignatureAlgorithm = "ed25519";

// "GLIMMERWOLD_SEMANTIC_PACK_V0_3\n{content_hash}\n{pack_id}\n{schema_version}\n".
std::string signing_payload(const SemanticPack& pack);

// The pack with `trust.signature`, `trust.signature_alg` "ed25519" and
// `trust.signature_state` "signed"; everything else unchanged. The error is
// "Signing error: {reason}" and never contains key material.
std::expected<SemanticPack, std::string> sign_pack(SemanticPack pack, std::string_view private_key_pem);

// Whether `trust.signature` is a valid signature of the pack's payload under the key.
// Any fault of the key or the signature answers false. The state fields are not consulted.
bool verify_pack_signature(const SemanticPack& pack, std::string_view public_key_pem);

}  // namespace kiv::packs
