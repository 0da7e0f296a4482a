// Symbol tables and name resolution.
#include "parser/lowering/symbol_table.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "util/echo.h"

namespace kiv::parser::lowering {

// Each public operation hashes the name once with this and passes the value on, so both tables
// share one name hash per lookup.
uint64_t SymbolTable::name_hash(std::string_view name) {
  return std::hash<std::string_view>{}(name);
}

// Folds the namespace's hash into the name's hash, so one name in two namespaces usually gets two
// different keys. Equal keys can still occur, which is why find_qualified compares the strings.
uint64_t SymbolTable::qualified_hash(std::string_view namespace_name, uint64_t hash_of_name) {
  uint64_t namespace_hash = std::hash<std::string_view>{}(namespace_name);
  return namespace_hash ^
         (hash_of_name + 0x9e3779b97f4a7c15ULL + (namespace_hash << 6) + (namespace_hash >> 2));
}

// A slot counts only if its declaration's stored name and namespace text both equal the ones asked
// for; a matching hash alone never yields a slot.
const SymbolTable::Slot* SymbolTable::find_qualified(std::string_view namespace_name, std::string_view name,
                                                     uint64_t hash_of_name) const {
  return by_qualified_name_.find(qualified_hash(namespace_name, hash_of_name), [&](const Slot& slot) {
    const Declaration& declaration = declarations_[slot.position()];
    return name_of(declaration) == name && declaration.namespace_name == namespace_name;
  });
}

bool SymbolTable::contains(std::string_view namespace_name, std::string_view name) const {
  return find_qualified(namespace_name, name, name_hash(name)) != nullptr;
}

std::optional<graph::ConceptId> SymbolTable::find(std::string_view namespace_name, std::string_view name) const {
  const Slot* slot = find_qualified(namespace_name, name, name_hash(name));
  if (slot == nullptr) return std::nullopt;
  return declarations_[slot->position()].id;
}

// A linear scan of every declaration. The result is sorted by byte order, and sort plus unique
// leave each name once.
std::vector<std::string_view> SymbolTable::names_in(std::string_view namespace_name) const {
  std::vector<std::string_view> names;
  for (const Declaration& declaration : declarations_) {
    if (declaration.namespace_name == namespace_name) names.push_back(name_of(declaration));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Starts with one entry per declaration; sort and unique then collapse them to one per namespace.
std::vector<std::string_view> SymbolTable::namespaces() const {
  std::vector<std::string_view> names;
  for (const Declaration& declaration : declarations_) names.push_back(declaration.namespace_name);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// A pair that is already present is ignored and keeps its first id. The position stored is the
// size after push_back, so index 0 becomes 1 and zero stays free to mark an empty slot.
void SymbolTable::insert(std::string_view namespace_name, std::string_view name, const graph::ConceptId& id) {
  uint64_t hash_of_name = name_hash(name);
  if (find_qualified(namespace_name, name, hash_of_name) != nullptr) return;
  declarations_.push_back(Declaration{namespace_name, names_.size(), name.size(), id});
  names_.append(name);
  auto position_plus_one = static_cast<uint32_t>(declarations_.size());
  by_qualified_name_.insert(Slot{qualified_hash(namespace_name, hash_of_name), position_plus_one, 0});
  // The by-name table holds one slot per distinct name, pointing at its first declaration. For
  // example, "User" declared in a and then in b gives one slot with count 2 and a's position.
  Slot* named = by_name_.find(
      hash_of_name, [&](const Slot& slot) { return name_of(declarations_[slot.position()]) == name; });
  if (named != nullptr) {
    ++named->declarations_of_name;
  } else {
    by_name_.insert(Slot{hash_of_name, position_plus_one, 1});
  }
}

// An exact match in the file namespace comes first, so a local declaration shadows all others. For
// example, with "User" in a and b: resolving from a gives a's id, and from c gives the ambiguity
// error. If only b declared it, resolving from c gives b's id.
std::expected<std::optional<graph::ConceptId>, ParseError> SymbolTable::resolve(
    std::string_view name, std::string_view file_namespace) const {
  uint64_t hash_of_name = name_hash(name);
  if (const Slot* exact = find_qualified(file_namespace, name, hash_of_name)) {
    return declarations_[exact->position()].id;
  }
  const Slot* named = by_name_.find(
      hash_of_name, [&](const Slot& slot) { return name_of(declarations_[slot.position()]) == name; });
  if (named == nullptr) return std::nullopt;
  // A count of one means exactly one namespace declares the name, so the slot's first declaration
  // is the answer.
  if (named->declarations_of_name == 1) return declarations_[named->position()].id;
  return std::unexpected(ParseError(Validation{ambiguity_message(name)}));
}

// Ends the run, so one scan of the declarations is cheap enough.
std::string SymbolTable::ambiguity_message(std::string_view name) const {
  // Gathers every namespace declaring the name, sorted by byte order without repeats, each echoed
  // before joining with ", ".
  std::vector<std::string_view> namespaces;
  for (const Declaration& declaration : declarations_) {
    if (name_of(declaration) == name) namespaces.push_back(declaration.namespace_name);
  }
  std::sort(namespaces.begin(), namespaces.end());
  namespaces.erase(std::unique(namespaces.begin(), namespaces.end()), namespaces.end());
  std::vector<util::Echo> shown(namespaces.begin(), namespaces.end());
  return fmt::format("Ambiguous reference '{}' found in namespaces: {}", util::echo(name),
                     fmt::join(shown, ", "));
}

}  // namespace kiv::parser::lowering
