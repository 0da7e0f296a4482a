// The questions decisions ask of the working fact set: which fact satisfies a fact
// requirement, what value a condition path has, and the summary the trace shows.
#pragma once

#include <vector>

#include "authority/output_records.h"
#include "authority/pack_records.h"
#include "authority/working_fact_set.h"
#include "util/timestamp.h"

namespace kiv::authority {

// The first fact that satisfies `requirement` at `policy_time`, or null.
const FactEnvelope* match_requirement(const WorkingFactSet& facts, const FactRequirement& requirement,
                                      util::Timestamp policy_time);

// The value of the first fact with this path; null when there is none or its value is
// JSON null (the condition is then unknown).
const util::Json* condition_value(const WorkingFactSet& facts, std::string_view path);

std::vector<FactEnvelopeSummary> envelope_summary(const WorkingFactSet& facts);
// The same for a set that is no longer needed: its texts are moved, not copied.
std::vector<FactEnvelopeSummary> envelope_summary(WorkingFactSet&& facts);

}  // namespace kiv::authority
