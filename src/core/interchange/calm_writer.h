// The CALM document as pretty JSON text (two-space indentation), every object's keys in
// ascending byte order.
#pragma once

#include <string>

#include "interchange/calm_model.h"

namespace kiv::interchange {

std::string write_calm_document(const CalmModel& model);

}  // namespace kiv::interchange
