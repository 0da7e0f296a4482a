// Reading a CALM document into its records. Unknown keys are ignored; a missing or
// duplicate field, a wrong JSON type, an unknown node type or a relationship type or
// parties object of neither shape is an error naming the problem and its position
// ("missing field `nodes` at line 3 column 1",
// "data did not match any variant of untagged enum RelationshipType at line 9 column 5").
#pragma once

#include <expected>

#include "interchange/calm_model.h"
#include "util/json_record.h"
#include "util/json_tree.h"

namespace kiv::interchange {

util::RecordResult<CalmModel> read_calm_model(const util::JsonTree& tree);

}  // namespace kiv::interchange
