// Ed25519 keys from their standard containers: the PKCS#8 private key info (a 32-byte
// seed) and the SubjectPublicKeyInfo (a 32-byte public key), both in PEM text. Keys of
// any other algorithm are refused.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "packs/secret_bytes.h"

namespace kiv::packs {

inline constexpr size_t kEd25519KeySize = 32;

// The seed, in a buffer wiped on release. The error is the reason shown after
// "Signing error: " ("PKCS#8 cryptographic key data malformed", "PKCS#8 ASN.1 error: ...").
std::expected<std::unique_ptr<SecretBytes>, std::string> read_ed25519_private_key(std::string_view pem);

using Ed25519PublicKey = std::array<uint8_t, kEd25519KeySize>;
// The public key; the error describes the fault (verification only needs to know there was one).
std::expected<Ed25519PublicKey, std::string> read_ed25519_public_key(std::string_view pem);

}  // namespace kiv::packs
