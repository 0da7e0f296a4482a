// Lookup keys over utf8proc's NFC and the (small, fixed) White_Space property list.
#include "packs/lookup_key.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

#include "util/unicode.h"

namespace kiv::packs {
namespace {

// NFC of valid UTF-8 text, or nothing when the text is not valid UTF-8.
bool compose_nfc(std::string_view text, std::string& out) {
  utf8proc_uint8_t* composed = nullptr;
  utf8proc_ssize_t length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                         static_cast<utf8proc_ssize_t>(text.size()), &composed,
                                         static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(composed, &std::free);
  if (length < 0) return false;
  out.assign(reinterpret_cast<const char*>(composed), static_cast<size_t>(length));
  return true;
}

bool is_ascii_only(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool is_white_space(int32_t code_point) {
  switch (code_point) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return code_point >= 0x2000 && code_point <= 0x200A;
  }
}

std::string normalize_lookup_key(std::string_view text) {
  std::string composed;
  // ASCII text is its own NFC; skipping utf8proc there keeps the common case cheap.
  if (is_ascii_only(text) || !compose_nfc(text, composed)) composed.assign(text);

  std::string key;
  key.reserve(composed.size());
  bool pending_space = false;
  size_t offset = 0;
  while (offset < composed.size()) {
    const size_t start = offset;
    const int32_t code_point = util::decode_utf8(composed, offset);
    if (code_point >= 0 && is_white_space(code_point)) {
      pending_space = !key.empty();
      continue;
    }
    if (pending_space) key.push_back(' ');
    pending_space = false;
    key.append(composed, start, offset - start);
  }
  return key;
}

}  // namespace kiv::packs
