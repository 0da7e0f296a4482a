// Texts and hashes of the decision trace.
#include "authority/trace_hashes.h"

#include <nlohmann/json.hpp>

#include "authority/output_writer.h"
#include "util/hashing.h"
#include "util/json.h"

namespace kiv::authority {
namespace {

// Writes `"key":{"default":"spelling"}`. The key is appended without escaping, which holds here
// because every caller passes a fixed literal.
void append_default(std::string& out, std::string_view key, const UnknownHandlingDefault& entry) {
  out += '"';
  out += key;
  out += "\":{\"default\":\"";
  out += json_spelling(entry.default_decision);
  out += "\"}";
}

}  // namespace

// Fills the digits from the last position back, shifting four bits per digit, so the 16 digits
// cover all 64 bits and keep leading zeros. For example, a hash of 0x1f becomes
// "000000000000001f".
std::string stable_text_hash(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  uint64_t hash = util::xxh64(text);
  std::string hex(16, '0');
  for (size_t i = hex.size(); i-- > 0; hash >>= 4) hex[i] = kDigits[hash & 0xf];
  return hex;
}

std::string ir_hash_text(std::span<const std::string> candidate_ids) {
  std::string out;
  append_string_array(out, candidate_ids);
  return out;
}

// The four keys are written in a fixed order with no spaces, so equal configurations always give
// identical text and therefore an identical hash.
std::string unknown_handling_text(const UnknownHandlingConfig& config) {
  std::string out = "{";
  append_default(out, "permission", config.permission);
  out += ',';
  append_default(out, "prohibition", config.prohibition);
  out += ',';
  append_default(out, "obligation", config.obligation);
  out += ',';
  append_default(out, "override_", config.override_);
  out += '}';
  return out;
}

// The request id, actor id and operation are joined raw with ':' and are not escaped. Only the
// resource object is written as JSON.
std::string action_request_text(const AuthorityRequest& request) {
  std::string out = request.request_id;
  out += ':';
  out += request.actor.id;
  out += ':';
  out += request.operation;
  out += ":{";
  bool first = true;
  // Puts a comma before every member except the first and writes the member name as a JSON string.
  // Absent id or type therefore leaves no stray separator.
  auto key = [&](std::string_view name) {
    if (!first) out += ',';
    first = false;
    util::append_json_string(out, name);
    out += ':';
  };
  const ResourceRef& resource = request.resource;
  if (resource.id) {
    key("id");
    util::append_json_string(out, *resource.id);
  }
  if (resource.type) {
    key("type");
    util::append_json_string(out, *resource.type);
  }
  for (const auto& [name, value] : resource.extra) {
    key(name);
    // Extra attribute values are written as compact JSON, whatever their type, so objects and
    // arrays keep their full structure in the text.
    out += util::write_json_compact(value);
  }
  out += '}';
  return out;
}

}  // namespace kiv::authority
