// Symbol tables of one lowering run: the ids of the entities, resources or roles declared
// so far, by namespace and name, and the name resolution every reference goes through.
//
// Both lookups probe flat open-addressing tables (graph/probing_table.h), so resolving each
// of n references against n declarations costs O(n) in all, with one or two cache lines
// touched per lookup. The table keeps views of the namespaces it is given, which must
// outlive it (the lowering run keeps the syntax tree and its file namespace alive for as
// long as it runs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/concept_id.h"
#include "graph/probing_table.h"
#include "parser/parse_error.h"

namespace kiv::parser::lowering {

class SymbolTable {
 public:
  // Room for `count` declarations.
  void reserve(size_t count) {
    declarations_.reserve(count);
    by_qualified_name_.reserve(count);
    by_name_.reserve(count);
  }

  bool contains(std::string_view namespace_name, std::string_view name) const;
  // The id declared as exactly (`namespace_name`, `name`).
  std::optional<graph::ConceptId> find(std::string_view namespace_name, std::string_view name) const;
  // The names declared in `namespace_name`, sorted, each once (a scan of every declaration).
  std::vector<std::string_view> names_in(std::string_view namespace_name) const;
  // The namespaces something is declared in, each once, in no particular order.
  std::vector<std::string_view> namespaces() const;
  // The pair must not be present yet.
  void insert(std::string_view namespace_name, std::string_view name, const graph::ConceptId& id);

  // The id declared as (`file_namespace`, `name`); else the only declaration of `name` in
  // any namespace; else nothing. Several declarations of `name` outside the file namespace
  // are Validation error "Ambiguous reference '{name}' found in namespaces: {a, b}" (the
  // namespaces sorted by byte, without repeats).
  std::expected<std::optional<graph::ConceptId>, ParseError> resolve(std::string_view name,
                                                                     std::string_view file_namespace) const;

 private:
  // The name is copied into `names_`: lookups compare it there, in a few contiguous
  // megabytes at most, instead of in the syntax tree's scattered nodes.
  struct Declaration {
    std::string_view namespace_name;
    size_t name_offset = 0;
    size_t name_length = 0;
    graph::ConceptId id;
  };
  // A position in `declarations_` (plus one; zero marks an empty slot) under its hash.
  struct Slot {
    uint64_t key_hash = 0;
    uint32_t position_plus_one = 0;
    uint32_t declarations_of_name = 0;  // in the by-name table: how many namespaces declare it
    bool empty() const { return position_plus_one == 0; }
    uint64_t hash() const { return key_hash; }
    size_t position() const { return position_plus_one - 1; }
  };

  static uint64_t name_hash(std::string_view name);
  static uint64_t qualified_hash(std::string_view namespace_name, uint64_t name_hash);
  const Slot* find_qualified(std::string_view namespace_name, std::string_view name,
                             uint64_t hash_of_name) const;
  std::string_view name_of(const Declaration& declaration) const {
    return std::string_view(names_).substr(declaration.name_offset, declaration.name_length);
  }
  std::string ambiguity_message(std::string_view name) const;

  std::string names_;                            // the declared names, back to back
  std::vector<Declaration> declarations_;        // in declaration order
  graph::ProbingTable<Slot> by_qualified_name_;  // (namespace, name) -> its declaration
  graph::ProbingTable<Slot> by_name_;            // name -> its first declaration and count
};

}  // namespace kiv::parser::lowering
