// Diagnostic quoting of text.
#include "util/debug_string.h"

#include <fmt/format.h>

#include "util/unicode.h"

namespace kiv::util {

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  size_t offset = 0;
  while (offset < text.size()) {
    size_t start = offset;
    int32_t code_point = decode_utf8(text, offset);
    switch (code_point) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (code_point < 0) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[start]));
        } else if (code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0)) {
          out += fmt::format("\\u{{{:x}}}", code_point);
        } else {
          out.append(text.substr(start, offset - start));
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace kiv::util
