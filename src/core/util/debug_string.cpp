// Quoting and escaping of texts shown in reprs.
#include "util/debug_string.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include "util/unicode.h"

namespace kiv::util {
namespace {

bool is_emoji_modifier(int32_t code_point) {
  return code_point >= 0x1F3FB && code_point <= 0x1F3FF;
}

bool needs_unicode_escape(int32_t code_point) {
  switch (utf8proc_category(code_point)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
      return true;
    case UTF8PROC_CATEGORY_ZS:
      return code_point != ' ';
    default:
      // The boundary class also counts emoji modifiers as extending; they are shown as is.
      return utf8proc_get_property(code_point)->boundclass == UTF8PROC_BOUNDCLASS_EXTEND &&
             !is_emoji_modifier(code_point);
  }
}

void append_escaped(std::string& out, int32_t code_point) {
  switch (code_point) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\0':
      out += "\\0";
      return;
    default:
      break;
  }
  if (code_point >= 0x20 && code_point < 0x7F) {
    out += static_cast<char>(code_point);
  } else if (needs_unicode_escape(code_point)) {
    out += fmt::format("\\u{{{:x}}}", code_point);
  } else {
    util::append_utf8(out, code_point);
  }
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  size_t offset = 0;
  while (offset < text.size()) {
    size_t start = offset;
    int32_t code_point = util::decode_utf8(text, offset);
    if (code_point < 0) {
      // Not UTF-8: the byte is kept and shows as U+FFFD once the text becomes a str.
      out += text[start];
      continue;
    }
    append_escaped(out, code_point);
  }
  out += '"';
  return out;
}

}  // namespace kiv::util
