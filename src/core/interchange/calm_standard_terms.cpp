// Relationship forms, protocols, CALM shapes and unique ids of the standard documents.
#include "interchange/calm_standard_terms.h"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

namespace kiv::interchange {
namespace {

using util::Json;

// Indexed by the ordinal of CalmRelationshipForm (Connects, Interacts, ComposedOf, DeployedIn).
// The enum and this order must match, because relationship_form_text indexes this array and
// relationship_form_from_text casts an index back to the enum.
constexpr std::array<std::string_view, 4> kFormTexts = {"connects", "interacts", "composed-of",
                                                        "deployed-in"};

// These entries are already in folded form (lower-case, "-" for "_" and " "), since they are
// compared with the output of folded_type. An entry with an upper-case letter or "_" would never
// match.
constexpr std::array<std::string_view, 7> kComposedOfTypes = {
    "composed-of", "composition", "contains", "aggregation", "aggregates", "has-part", "consists-of"};
constexpr std::array<std::string_view, 6> kDeployedInTypes = {"deployed-in", "deployed-on", "runs-in",
                                                              "runs-on",     "hosted-in",   "hosted-on"};
// Checked after the other two lists. A type found in none of the three lists is read as Interacts.
constexpr std::array<std::string_view, 3> kConnectsTypes = {"connects", "connects-to", "connection"};

// Matched exactly and case-sensitively, with no folding, so "https" or "Http" is not a CALM
// protocol.
constexpr std::array<std::string_view, 12> kProtocols = {
    "HTTP", "HTTPS", "FTP", "SFTP", "JDBC", "WebSocket", "SocketIO", "LDAP", "AMQP", "TLS", "mTLS", "TCP"};

// Lower-case ASCII, "_" and " " read as "-".
std::string folded_type(std::string_view type) {
  // Only ASCII letters, "_" and " " change, and other bytes pass through. For example,
  // "Deployed_On" becomes "deployed-on" and "Has Part" becomes "has-part".
  std::string folded(type);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_' || c == ' ') c = '-';
  }
  return folded;
}

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view text) {
  return std::ranges::find(list, text) != list.end();
}

// Returns null for an absent key and the value itself otherwise. Callers can then tell a missing
// member from one of the wrong type.
const Json* member(const Json& object, std::string_view key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

bool is_text_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_string();
}

// Keys the schema's pattern "^[a-zA-Z0-9-]+$" matches, also as validators read "$" that
// match before a final line break.
bool is_control_key(std::string_view key) {
  // At most one trailing "\n" is dropped. "ab\n" is accepted, "ab\n\n" is not, and "\n" alone
  // becomes empty and is rejected.
  if (key.ends_with('\n')) key.remove_suffix(1);
  if (key.empty()) return false;
  return std::ranges::all_of(key, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// With "requirement-url" as text, {"config": {}} passes. Having both "config-url" and "config", or
// neither, fails. A non-text "config-url" fails even before the exactly-one check.
bool is_control_detail(const Json& detail) {
  if (!detail.is_object() || !is_text_member(detail, "requirement-url")) return false;
  const Json* config_url = member(detail, "config-url");
  const Json* config = member(detail, "config");
  if (config_url != nullptr && !config_url->is_string()) return false;
  if (config != nullptr && !config->is_object()) return false;
  return (config_url != nullptr) != (config != nullptr);
}

bool is_control(const Json& control) {
  // An empty "requirements" array passes, because all_of over no elements is true.
  if (!control.is_object() || !is_text_member(control, "description")) return false;
  const Json* requirements = member(control, "requirements");
  return requirements != nullptr && requirements->is_array() &&
         std::ranges::all_of(*requirements, is_control_detail);
}

}  // namespace

std::string_view relationship_form_text(CalmRelationshipForm form) {
  // Precondition: `form` is one of the four enumerators, since its ordinal indexes kFormTexts
  // directly.
  return kFormTexts[static_cast<size_t>(form)];
}

std::optional<CalmRelationshipForm> relationship_form_from_text(std::string_view text) {
  for (size_t index = 0; index < kFormTexts.size(); ++index) {
    // The match is exact, so "Connects" or "deployed_in" gives nullopt, unlike
    // relationship_form_of_association.
    if (kFormTexts[index] == text) return static_cast<CalmRelationshipForm>(index);
  }
  return std::nullopt;
}

CalmRelationshipForm relationship_form_of_association(std::string_view type) {
  // The three lists share no entry, so the order of checks decides nothing. For example, "Runs_On"
  // folds to "runs-on" and gives DeployedIn, while "uses" or an empty type gives Interacts.
  const std::string folded = folded_type(type);
  if (listed(kComposedOfTypes, folded)) return CalmRelationshipForm::ComposedOf;
  if (listed(kDeployedInTypes, folded)) return CalmRelationshipForm::DeployedIn;
  if (listed(kConnectsTypes, folded)) return CalmRelationshipForm::Connects;
  return CalmRelationshipForm::Interacts;
}

bool is_calm_protocol(const Json& value) {
  // get_ref is reached only after is_string succeeds, because && short-circuits.
  return value.is_string() && listed(kProtocols, value.get_ref<const std::string&>());
}

bool is_calm_interface_list(const Json& value) {
  // An empty array passes. Members of an element other than "unique-id" are not checked.
  return value.is_array() && std::ranges::all_of(value, [](const Json& element) {
           return element.is_object() && is_text_member(element, "unique-id");
         });
}

bool is_calm_details(const Json& value) {
  if (!value.is_object()) return false;
  // Any key other than the two named ones fails the whole object. An empty object passes.
  for (const auto& [key, detail] : value.items()) {
    if ((key != "detailed-architecture" && key != "required-pattern") || !detail.is_string()) return false;
  }
  return true;
}

bool is_calm_controls(const Json& value) {
  if (!value.is_object()) return false;
  for (const auto& [key, control] : value.items()) {
    // Members whose key does not match the control-key pattern are skipped and their values are
    // not checked. A key such as "a b" passes with any value.
    if (is_control_key(key) && !is_control(control)) return false;
  }
  return true;
}

bool is_text_list(const Json& value) {
  // An empty array passes.
  return value.is_array() &&
         std::ranges::all_of(value, [](const Json& element) { return element.is_string(); });
}

std::string UniqueIds::claim(const std::string* preferred, const std::string& fallback) {
  // The preferred id is taken only when it is neither reserved nor already claimed.
  if (preferred != nullptr && !reserved_.contains(*preferred) && !taken(*preferred)) {
    claimed_.insert(*preferred);
    return *preferred;
  }
  std::string id = fallback;
  // The suffix is always added to the original fallback. If "svc" and "svc-2" are claimed, the
  // result is "svc-3", not "svc-2-3".
  for (size_t suffix = 2; taken(id); ++suffix) id = fallback + "-" + std::to_string(suffix);
  // The id is recorded so that no later claim can hand it out again.
  claimed_.insert(id);
  return id;
}

}  // namespace kiv::interchange
