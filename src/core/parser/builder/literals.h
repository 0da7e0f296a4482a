// Decoding of the language's literal tokens: string literals by the JSON string rules,
// multi-line strings verbatim, names (either of the two) and booleans.
#pragma once

#include <string>
#include <string_view>

#include "parser/builder/build_context.h"

namespace kiv::parser::builder {

// A string_literal's text, quotes included, decoded by the JSON string rules. The grammar
// admits escapes that JSON has not (the braced \u{...}) and raw line breaks; both fail here.
Built<std::string> decode_string_literal(std::string_view text);

// A multiline_string's text, delimiters included: the content verbatim, no escapes.
Built<std::string> decode_multiline_string(std::string_view text);

// A `name` node: its string_literal or multiline_string child, decoded.
Built<std::string> decode_name(ParseNode name);

// Any node that holds text: a name, a string_literal or a multiline_string. A node of
// another rule is decoded as a string literal, which rejects it.
Built<std::string> decode_text(ParseNode node);

// True when the text is "true" in any letter case.
bool decode_boolean(std::string_view text);

}  // namespace kiv::parser::builder
