// Compact JSON text of the decision and of the trace, keys in their declared order.
// Writing cannot fail: every value of these records is a text, a boolean, a list or an
// enumeration.
#pragma once

#include <span>
#include <string>

#include "authority/output_records.h"

namespace kiv::authority {

std::string write_decision(const AuthorityDecision& decision);
std::string write_trace(const DecisionTrace& trace);

// ["a","b"]: the compact JSON array of some texts.
void append_string_array(std::string& out, std::span<const std::string> texts);

}  // namespace kiv::authority
