// A byte buffer for private key material that is wiped when it is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <openssl/crypto.h>

namespace kiv::packs {

// Fixed size from construction, never reallocated (a reallocation would leave a copy of
// the secret in freed memory), and neither copyable nor movable.
class SecretBytes {
 public:
  explicit SecretBytes(size_t size) : data_(size == 0 ? nullptr : new uint8_t[size]()), size_(size) {}
  ~SecretBytes() {
    if (data_ != nullptr) OPENSSL_cleanse(data_, size_);
    delete[] data_;
  }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  std::span<const uint8_t> view(size_t length) const { return {data_, length}; }

 private:
  uint8_t* data_;
  size_t size_;
};

}  // namespace kiv::packs
