// Reading the PEM text form of keys (textual encoding with a type label and a base64
// body between "-----BEGIN {label}-----" and "-----END {label}-----" lines).
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "packs/secret_bytes.h"

namespace kiv::packs {

struct PemDocument {
  std::unique_ptr<SecretBytes> der;  // wiped when released: it may hold a private key
  size_t der_size = 0;
};

// The DER bytes of `text` when it is one PEM document with the label `expected_label`.
// White space may surround the document and break the body into lines; nothing else may
// come before or after it. The error describes the encoding fault (never the content).
std::expected<PemDocument, std::string> decode_pem(std::string_view text, std::string_view expected_label);

}  // namespace kiv::packs
