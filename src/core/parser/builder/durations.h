// Durations of metric annotations: an amount and a unit word ("5 \"minutes\"").
#pragma once

#include <cstdint>
#include <string_view>

#include "parser/builder/build_context.h"
#include "util/duration.h"

namespace kiv::parser::builder {

// amount × the unit's seconds. The unit is compared after lower-casing: second(s)/s,
// minute(s)/m, hour(s)/h, day(s)/d. `at` is the annotation's position, quoted by errors.
Built<util::Duration> make_duration(uint64_t amount, std::string_view unit, LineColumn at);

}  // namespace kiv::parser::builder
