// Annotation values to JSON. Object literals nest; the parser bounds their depth, so the
// recursion here is bounded too.
#include "parser/builder/annotation_values.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "parser/builder/literals.h"
#include "parser/builder/numbers.h"

namespace kiv::parser::builder {
namespace {

// Children alternate key then value. Each key must be a string_literal, while the value may be any
// alternative and is converted recursively by annotation_value_to_json.
Built<util::Json> object_literal_to_json(ParseNode object) {
  util::Json::object_t members;
  ChildCursor cursor(object);
  while (!cursor.done()) {
    std::optional<ParseNode> key = cursor.take(Rule::string_literal);
    if (!key) return grammar_error("Expected annotation key");
    std::optional<ParseNode> value = cursor.take();
    if (!value) return grammar_error("Unexpected annotation key without value");
    // The key is decoded only after both nodes are found, so a key without a value is reported
    // before a bad escape in that key.
    KIV_ASSIGN_OR_RETURN(std::string decoded_key, decode_string_literal(key->text()));
    KIV_ASSIGN_OR_RETURN(util::Json converted, annotation_value_to_json(*value));
    // insert_or_assign lets a later duplicate key replace the earlier one: keys "a", "a" with
    // values 1, 2 give a = 2.
    members.insert_or_assign(std::move(decoded_key), std::move(converted));
  }
  return util::Json(std::move(members));
}

Built<util::Json> string_array_to_json(ParseNode array) {
  KIV_ASSIGN_OR_RETURN(std::vector<std::string> strings, decode_string_array(array));
  util::Json::array_t elements;
  // Every string is decoded before any element is moved into the array, so a failing element
  // yields no array.
  elements.reserve(strings.size());
  for (std::string& text : strings) elements.emplace_back(std::move(text));
  return util::Json(std::move(elements));
}

}  // namespace

// Every child is decoded as a string literal whatever its rule, and the first element that fails
// stops the whole call with its error.
Built<std::vector<std::string>> decode_string_array(ParseNode array) {
  std::vector<std::string> strings;
  for (ParseNode element : array.children()) {
    KIV_ASSIGN_OR_RETURN(std::string text, decode_string_literal(element.text()));
    strings.push_back(std::move(text));
  }
  return strings;
}

Built<util::Json> annotation_value_to_json(ParseNode value) {
  // A wrapper annotation_value is replaced by its first child, so callers may pass either the
  // wrapper or the alternative itself.
  if (value.rule() == Rule::annotation_value) {
    std::optional<ParseNode> inner = value.first_child();
    if (!inner) return grammar_error("Expected annotation value");
    value = *inner;
  }
  switch (value.rule()) {
    case Rule::object_literal:
      return object_literal_to_json(value);
    case Rule::string_array:
      return string_array_to_json(value);
    case Rule::string_literal: {
      KIV_ASSIGN_OR_RETURN(std::string text, decode_string_literal(value.text()));
      return util::Json(std::move(text));
    }
    case Rule::boolean:
      return util::Json(decode_boolean(value.text()));
    case Rule::number: {
      // Annotation numbers become a double, unlike quantity and metric values, which are kept as
      // Decimal.
      KIV_ASSIGN_OR_RETURN(double number, parse_number_value(value.text()));
      return util::Json(number);
    }
    default:
      // Any rule other than the five listed, including a wrapper that holds another wrapper, is a
      // grammar error naming that rule.
      return grammar_error(fmt::format("Unexpected annotation value: {}", value.rule_name()));
  }
}

}  // namespace kiv::parser::builder
