// Position-free error texts for records read from parsed values.
#include "authority/record_io.h"

namespace kiv::authority {
namespace {

// An empty text fails, so a message ending " at line  column 3" is returned unchanged.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string without_position(std::string_view message) {
  constexpr std::string_view kLine = " at line ";
  constexpr std::string_view kColumn = " column ";
  const size_t line_at = message.rfind(kLine);
  if (line_at == std::string_view::npos) return std::string(message);
  std::string_view tail = message.substr(line_at + kLine.size());
  const size_t column_at = tail.find(kColumn);
  if (column_at == std::string_view::npos) return std::string(message);
  if (!all_digits(tail.substr(0, column_at)) || !all_digits(tail.substr(column_at + kColumn.size()))) {
    return std::string(message);
  }
  return std::string(message.substr(0, line_at));
}

}  // namespace kiv::authority
