// Spellings of texts, values and expressions in formatted source.
#include "formatter/source_text.h"

#include <nlohmann/json.hpp>

#include "interchange/expression_source.h"
#include "policy/expression_text.h"
#include "policy/expression_walk.h"

namespace kiv::formatter {

void append_quoted(std::string& out, std::string_view text) {
  policy::append_escaped_quoted(out, text);
}

void append_number(std::string& out, double value) {
  std::string text = util::format_json_double(value);
  out += text.find_first_of("eE") == std::string::npos ? text : util::format_plain_double(value);
}

namespace {

void append_scalar(std::string& out, const util::Json& value) {
  if (value.is_boolean()) {
    out += value.get<bool>() ? "true" : "false";
  } else if (value.is_number_float()) {
    append_number(out, value.get<double>());
  } else {
    out += util::write_json_compact(value);  // integers and strings (JSON escapes read back)
  }
}

}  // namespace

// Values built from source text nest no deeper than the parser's nesting limit, which
// bounds the recursion here.
void append_annotation_value(std::string& out, const util::Json& value) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      out += first ? " " : ", ";
      first = false;
      append_quoted(out, key);
      out += ": ";
      append_annotation_value(out, member);
    }
    out += first ? "}" : " }";
  } else if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const util::Json& element : value) {
      if (!first) out += ", ";
      first = false;
      append_annotation_value(out, element);
    }
    out += ']';
  } else if (value.is_string()) {
    append_quoted(out, value.get_ref<const std::string&>());
  } else {
    append_scalar(out, value);
  }
}

void append_compact_value(std::string& out, const util::Json& value) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      if (!first) out += ',';
      first = false;
      util::append_json_string(out, key);
      out += ':';
      append_compact_value(out, member);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const util::Json& element : value) {
      if (!first) out += ',';
      first = false;
      append_compact_value(out, element);
    }
    out += ']';
  } else {
    append_scalar(out, value);
  }
}

// Trees deeper than this are printed with their left-nested chains flat: every binary node
// in parentheses would nest the text deeper than the grammar reads (256 levels), while the
// source of such a tree, a long chain, nests no deeper than its flat form.
constexpr size_t kFlatChainDepth = 128;

void append_expression(std::string& out, const policy::Expression& expression) {
  const size_t depth = policy::expression_depth(expression);
  interchange::append_source_form(out, expression,
                                  {.numbers_without_exponent = true,
                                   .parenthesize_ambiguous_operands = true,
                                   .flatten_left_chains = depth > kFlatChainDepth});
}

}  // namespace kiv::formatter
