// Reading a record from a JSON value that was already parsed, such as one element of
// the configuration's "authority_packs" list.
//
// The value is written back to compact text and read with the usual record rules, so
// every rule and error text of the record reader holds. Positions in that text would
// point into a text the caller never wrote, so the errors drop their
// " at line L column C" suffix.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "util/json.h"
#include "util/json_record.h"
#include "util/json_tree.h"

namespace kiv::authority {

// `message` without a trailing " at line {L} column {C}".
std::string without_position(std::string_view message);

// Reads `value` with `read_root(reader, root_node)`, which returns a RecordResult.
template <class ReadRoot>
auto read_from_value(const util::Json& value, ReadRoot&& read_root)
    -> decltype(read_root(std::declval<const util::JsonRecordReader&>(),
                          util::JsonRecordReader::NodeIndex{})) {
  const std::string text = util::write_json_compact(value);
  auto tree = util::JsonTree::parse(text);
  if (!tree) return std::unexpected(util::RecordError{without_position(tree.error().message)});
  util::JsonRecordReader reader(*tree);
  auto result = read_root(std::as_const(reader), reader.root());
  if (!result) return std::unexpected(util::RecordError{without_position(result.error().message)});
  return result;
}

}  // namespace kiv::authority
