// The vocabulary the standard CALM export and the architecture import share: the
// relationship forms and which association types give which, the protocols CALM names,
// the shapes CALM requires of node interfaces, details and controls, and the allocation of
// unique ids within one document.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "util/json.h"

namespace kiv::interchange {

enum class CalmRelationshipForm { Connects, Interacts, ComposedOf, DeployedIn };

// "connects", "interacts", "composed-of", "deployed-in".
std::string_view relationship_form_text(CalmRelationshipForm form);
std::optional<CalmRelationshipForm> relationship_form_from_text(std::string_view text);

// The form an association of this type is written in (see calm_standard.h).
CalmRelationshipForm relationship_form_of_association(std::string_view type);

// One of the protocols of CALM's relationship "protocol" ("HTTP", "HTTPS", ..., "TCP").
bool is_calm_protocol(const util::Json& value);

// The shapes the CALM schemas require: an array of objects each with a text "unique-id"
// (node interfaces); an object of only text "detailed-architecture" and
// "required-pattern" members (node details); a controls object (each member whose key is
// made of ASCII letters, digits and "-" an object with a text "description" and an array
// "requirements" of objects with a text "requirement-url" and exactly one of a text
// "config-url" and an object "config"); an array of texts.
bool is_calm_interface_list(const util::Json& value);
bool is_calm_details(const util::Json& value);
bool is_calm_controls(const util::Json& value);
bool is_text_list(const util::Json& value);

// The unique ids of one document: each is handed out once.
class UniqueIds {
 public:
  // Marks `id` as taken, so that `claim` gives it to no one else.
  void reserve(std::string id) { reserved_.insert(std::move(id)); }
  // `preferred` when given, not reserved and not yet claimed; else `fallback`, with "-2",
  // "-3", ... appended while that is taken.
  std::string claim(const std::string* preferred, const std::string& fallback);

 private:
  bool taken(const std::string& id) const { return claimed_.contains(id); }
  std::unordered_set<std::string> reserved_;
  std::unordered_set<std::string> claimed_;
};

}  // namespace kiv::interchange
