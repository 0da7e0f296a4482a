// Values of flow annotations, mapping fields and projection fields, converted to JSON.
#pragma once

#include <string>
#include <vector>

#include "parser/builder/build_context.h"
#include "util/json.h"

namespace kiv::parser::builder {

// An annotation_value node (or any of its alternatives): object_literal → object (keys
// decoded, a later duplicate key wins), string_array → array of strings, string_literal →
// string, boolean → true/false, number → double.
Built<util::Json> annotation_value_to_json(ParseNode value);

// The decoded strings of a string_array node.
Built<std::vector<std::string>> decode_string_array(ParseNode array);

}  // namespace kiv::parser::builder
