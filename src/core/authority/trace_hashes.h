// The stable hashes a decision trace records: XXH64 (seed 0) of documented texts,
// written as 16 lower-case hexadecimal digits.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "authority/config_records.h"
#include "authority/request_records.h"

namespace kiv::authority {

std::string stable_text_hash(std::string_view text);

// The texts that are hashed.
// ["p1","p2"]: the compact JSON array of the candidates' policy ids.
std::string ir_hash_text(std::span<const std::string> candidate_ids);
// {"permission":{"default":"deny"},"prohibition":...,"obligation":...,"override_":...}
std::string unknown_handling_text(const UnknownHandlingConfig& config);
// "{request_id}:{actor id}:{operation}:{resource}", the resource as a compact JSON object
// with "id", then "type", then the extra attributes in ascending key order.
std::string action_request_text(const AuthorityRequest& request);

}  // namespace kiv::authority
