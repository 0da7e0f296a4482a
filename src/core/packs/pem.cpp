// PEM decoding with label checks.
#include "packs/pem.h"

#include <algorithm>

#include "packs/base64.h"

namespace kiv::packs {
namespace {

// The begin and end boundaries differ only in these prefixes. Both close with kDashes after the
// label, so the label is whatever lies between the prefix and the first following "-----".
constexpr std::string_view kBeginPrefix = "-----BEGIN ";
constexpr std::string_view kEndPrefix = "-----END ";
constexpr std::string_view kDashes = "-----";

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Strips the same four blank characters that is_blank accepts from both ends. This is what lets
// white space surround the whole document.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Reads "{prefix}{label}-----" at the start of `text`; the label must not run past the
// line. Advances `text` past the boundary.
std::expected<std::string_view, std::string> read_boundary(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::unexpected(std::string("PEM encapsulation boundary missing"));
  text.remove_prefix(prefix.size());
  // end finds the first closing dashes and line_end the first line break. The boundary is
  // malformed when the dashes are missing or appear only after a break, meaning the label ran onto
  // another line.
  const size_t end = text.find(kDashes);
  const size_t line_end = text.find_first_of("\r\n");
  if (end == std::string_view::npos || (line_end != std::string_view::npos && line_end < end)) {
    return std::unexpected(std::string("PEM encapsulation boundary malformed"));
  }
  std::string_view label = text.substr(0, end);
  text.remove_prefix(end + kDashes.size());
  return label;
}

}  // namespace

std::expected<PemDocument, std::string> decode_pem(std::string_view text, std::string_view expected_label) {
  text = trim_blanks(text);
  auto begin_label = read_boundary(text, kBeginPrefix);
  if (!begin_label) return std::unexpected(begin_label.error());
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Only spaces and tabs may follow the begin boundary before its line break, so the body always
  // starts on a line of its own.
  if (text.empty() || (text.front() != '\r' && text.front() != '\n')) {
    return std::unexpected(std::string("PEM encapsulation boundary malformed"));
  }
  // rfind takes the last end prefix, so the tail checked below must be exactly that boundary.
  // Because the text was trimmed first, any character left after it is refused.
  const size_t end_start = text.rfind(kEndPrefix);
  if (end_start == std::string_view::npos) return std::unexpected(std::string("PEM end boundary missing"));
  std::string_view body = text.substr(0, end_start);
  std::string_view tail = text.substr(end_start);
  auto end_label = read_boundary(tail, kEndPrefix);
  if (!end_label) return std::unexpected(end_label.error());
  if (!tail.empty()) return std::unexpected(std::string("PEM text after the end boundary"));
  if (*begin_label != *end_label) return std::unexpected(std::string("PEM begin and end labels differ"));
  if (*begin_label != expected_label) {
    return std::unexpected("PEM type label invalid (expected \"" + std::string(expected_label) + "\")");
  }

  // The body without its line breaks, in a wiped buffer.
  SecretBytes base64_text(body.size());
  // length counts the non-blank characters copied. It can never exceed body.size(), which is the
  // buffer's size.
  size_t length = 0;
  for (char c : body) {
    if (!is_blank(c)) base64_text.data()[length++] = static_cast<uint8_t>(c);
  }
  const std::string_view compact(reinterpret_cast<const char*>(base64_text.data()), length);
  auto der_size = base64_decoded_size(compact);
  // A body with no base64 characters decodes to zero bytes and is refused like malformed base64.
  if (!der_size || *der_size == 0) return std::unexpected(std::string("PEM base64 encoding invalid"));
  PemDocument document{std::make_unique<SecretBytes>(*der_size), *der_size};
  if (!base64_decode_into(compact, {document.der->data(), *der_size})) {
    return std::unexpected(std::string("PEM base64 encoding invalid"));
  }
  return document;
}

}  // namespace kiv::packs
