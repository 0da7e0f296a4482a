// SHA-1 and SHA-256 through OpenSSL's libcrypto, the "sha256:" hash text, and XXH64 (seed 0)
// through the reference xxHash library.
#include "util/hashing.h"

#include <openssl/evp.h>
#include <xxhash.h>

#include <stdexcept>

namespace kiv::util {

namespace {

// One digest context per thread, reset for each message: making a context for every
// digest costs more than hashing a short name (ids are the SHA-1 of a few dozen bytes).
EVP_MD_CTX* thread_context() {
  struct Owned {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Owned() { EVP_MD_CTX_free(context); }
  };
  thread_local Owned owned;
  return owned.context;
}

template <size_t DigestSize>
std::array<uint8_t, DigestSize> digest_with(const EVP_MD* algorithm, std::string_view data) {
  std::array<uint8_t, DigestSize> digest{};
  unsigned int written = 0;
  EVP_MD_CTX* context = thread_context();
  // libcrypto only fails here when its default provider cannot be loaded or memory runs
  // out: a broken environment, not a property of the input, so it is not part of the
  // signature.
  if (algorithm == nullptr || context == nullptr || EVP_DigestInit_ex2(context, algorithm, nullptr) != 1 ||
      EVP_DigestUpdate(context, data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(context, digest.data(), &written) != 1 || written != DigestSize) {
    throw std::runtime_error("libcrypto could not compute a message digest");
  }
  return digest;
}

}  // namespace

// The algorithms are fetched from the provider once: an implicit fetch on every call
// costs more than hashing a short name.
std::array<uint8_t, 20> sha1(std::string_view data) {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return digest_with<20>(algorithm, data);
}

std::array<uint8_t, 32> sha256(std::string_view data) {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return digest_with<32>(algorithm, data);
}

std::string to_hex(std::string_view data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(data.size() * 2);
  for (const char c : data) {
    const auto byte = static_cast<uint8_t>(c);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0f]);
  }
  return hex;
}

std::string sha256_hash_text(std::string_view data) {
  const auto digest = sha256(data);
  const std::string_view digest_bytes(reinterpret_cast<const char*>(digest.data()), digest.size());
  return "sha256:" + to_hex(digest_bytes);
}

uint64_t xxh64(std::string_view data) {
  return XXH64(data.data(), data.size(), 0);
}

}  // namespace kiv::util
