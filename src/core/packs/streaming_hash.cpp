// Incremental SHA-256 through libcrypto's digest interface.
#include "packs/streaming_hash.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "util/hashing.h"

namespace kiv::packs {

struct StreamingHash::State {
  EVP_MD_CTX* context = nullptr;
  ~State() { EVP_MD_CTX_free(context); }
};

// libcrypto fails here only when its default provider cannot be loaded: a broken
// installation, not a property of the input.
static void check(int result) {
  if (result != 1) throw std::runtime_error("libcrypto could not compute a message digest");
}

StreamingHash::StreamingHash() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr) throw std::bad_alloc();
  check(EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr));
}

StreamingHash::~StreamingHash() = default;

void StreamingHash::update(std::string_view bytes) {
  check(EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()));
}

std::string StreamingHash::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  check(EVP_DigestFinal_ex(state_->context, digest, &length));
  return "sha256:" + util::to_hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace kiv::packs
