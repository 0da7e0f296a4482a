// libFuzzer harness for the formatter. When formatting succeeds (exactly when the text
// parses into a syntax tree), the result is in canonical layout already (formatting it
// again changes nothing) and it parses to the same syntax tree as the input, positions
// aside. Imports are compared unsorted, since sorting them reorders the tree on purpose;
// the layout options vary with the input so tabs and indent widths are covered too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formatter/format_source.h"
#include "fuzz_support.h"
#include "parser/ast/ast_json.h"
#include "parser/parse_source.h"

namespace {

// Larger syntax-tree JSON texts are not compared (a long flat chain makes them huge).
constexpr size_t kMaxAstJsonBytes = size_t{16} << 20;

bool is_position_member(std::string_view line) {
  size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return false;
  line.remove_prefix(start);
  for (std::string_view key : {std::string_view("\"line\": "), std::string_view("\"column\": ")}) {
    if (!line.starts_with(key)) continue;
    std::string_view value = line.substr(key.size());
    if (value.ends_with(',')) value.remove_suffix(1);
    return !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
  }
  return false;
}

// The pretty syntax-tree JSON without its "line" and "column" members (one member per
// line; a string value never spans lines, so only real members are dropped).
std::string without_positions(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  while (!json.empty()) {
    size_t end = json.find('\n');
    std::string_view line = json.substr(0, end);
    if (!is_position_member(line)) {
      out.append(line);
      out.push_back('\n');
    }
    if (end == std::string_view::npos) break;
    json.remove_prefix(end + 1);
  }
  return out;
}

std::optional<std::string> ast_json_without_positions(std::string_view source) {
  auto ast = kiv::parser::parse_source(source);
  KIV_FUZZ_CHECK(ast.has_value());
  auto json = kiv::parser::ast_to_json(*ast, kMaxAstJsonBytes);
  if (!json) return std::nullopt;
  return without_positions(*json);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = kiv::fuzz::as_text(data, size);
  const bool parses = kiv::parser::parse_source(text).has_value();

  kiv::formatter::FormatConfig canonical;
  auto formatted = kiv::formatter::format_source(text, canonical);
  KIV_FUZZ_CHECK(formatted.has_value() == parses);
  if (!formatted) {
    KIV_FUZZ_CHECK(formatted.error().to_string().starts_with("Parse error: "));
    return 0;
  }
  auto again = kiv::formatter::check_format(*formatted, canonical.indent_width, canonical.use_tabs);
  KIV_FUZZ_CHECK(again.has_value() && *again);

  kiv::formatter::FormatConfig unsorted;
  unsorted.sort_imports = false;
  unsorted.indent_width = 1 + size % 8;
  unsorted.use_tabs = (size / 8) % 2 == 1;
  auto kept_order = kiv::formatter::format_source(text, unsorted);
  KIV_FUZZ_CHECK(kept_order.has_value());
  auto kept_again = kiv::formatter::format_source(*kept_order, unsorted);
  KIV_FUZZ_CHECK(kept_again.has_value() && *kept_again == *kept_order);

  auto before = ast_json_without_positions(text);
  auto after = ast_json_without_positions(*kept_order);
  if (before && after) KIV_FUZZ_CHECK(*before == *after);
  return 0;
}
