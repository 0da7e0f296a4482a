// Lookup of bound variables, outermost binding first.
#include "policy/expansion/bindings.h"

namespace kiv::policy {

// Entries are scanned from the front, so the outermost visible binding wins, and hidden entries
// are skipped. With a binding "f", the text "f" matches the whole item, "f.a.b" matches member
// "a.b", and "fx" matches nothing because the character after the name must be a dot.
std::optional<Bindings::Match> Bindings::match_variable(std::string_view text) const {
  for (const Binding& binding : entries_) {
    if (binding.hidden) continue;
    if (text == binding.name) return Match{binding.item, std::nullopt};
    if (text.size() > binding.name.size() && text.starts_with(binding.name) &&
        text[binding.name.size()] == '.') {
      return Match{binding.item, text.substr(binding.name.size() + 1)};
    }
  }
  return std::nullopt;
}

// Only an exact object name matches; the member text is passed through unchanged as the key to
// read.
std::optional<Bindings::Match> Bindings::match_member_access(std::string_view object,
                                                             std::string_view member) const {
  for (const Binding& binding : entries_) {
    if (!binding.hidden && object == binding.name) return Match{binding.item, member};
  }
  return std::nullopt;
}

Bindings::Scope::Scope(Bindings& bindings, std::string_view name, const Item& item, bool shadowing)
    : bindings_(bindings) {
  // Every visible entry with the same name is hidden, and its index is recorded so the destructor
  // can unhide exactly those entries.
  if (shadowing) {
    for (size_t index = 0; index < bindings.entries_.size(); ++index) {
      Binding& binding = bindings.entries_[index];
      if (!binding.hidden && binding.name == name) {
        binding.hidden = true;
        hidden_.push_back(index);
      }
    }
  }
  bindings.entries_.push_back(Binding{name, &item, false});
}

// pop_back removes the last entry, so scopes must end in reverse order of creation for each one to
// remove its own binding.
Bindings::Scope::~Scope() {
  bindings_.entries_.pop_back();
  for (size_t index : hidden_) bindings_.entries_[index].hidden = false;
}

void Bindings::Scope::rebind(const Item& item) {
  // The last entry is this scope's own only while no inner scope is open.
  bindings_.entries_.back().item = &item;
}

util::Json matched_value(const Bindings::Match& match) {
  return match.member ? match.item->member(*match.member) : match.item->to_json();
}

}  // namespace kiv::policy
