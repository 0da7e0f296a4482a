// Variables bound while an expression is expanded over items.
//
// Expansion conceptually substitutes each bound item into a copy of the expression
// before expanding it. Instead of copying, the bindings in force are kept here and
// consulted when a variable or member access is reached, which gives the same results:
//
// - A variable equal to a bound name stands for the whole item; a variable that begins
//   with the name and a dot stands for the item's member under the rest of the text (one
//   key, not a path: f.a.b reads the key "a.b"); a member access whose object is the name
//   stands for the item's member. A missing member, or an item that is not an object,
//   gives null.
// - Outer bindings are applied first, so when two bindings match, the outer one wins.
// - A quantifier or group-by whose variable equals an outer name hides that outer
//   binding in the parts it binds (an inner binder shadows the outer one); aggregations
//   and comprehensions hide nothing.
// - Nothing is substituted inside a cast; callers do not consult bindings there.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "policy/expansion/item.h"
#include "util/json.h"

namespace kiv::policy {

class Bindings {
 public:
  // What a variable or member access was substituted by.
  struct Match {
    const Item* item;
    std::optional<std::string_view> member;  // absent: the whole item
  };

  std::optional<Match> match_variable(std::string_view text) const;
  std::optional<Match> match_member_access(std::string_view object, std::string_view member) const;

  // Binds `name` to `item` for the life of the returned scope. With `shadowing`, outer
  // bindings of the same name are hidden meanwhile. `item` must outlive the scope.
  class Scope {
   public:
    Scope(Bindings& bindings, std::string_view name, const Item& item, bool shadowing);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    // Rebinds the scope's name to another item.
    void rebind(const Item& item);

   private:
    Bindings& bindings_;
    std::vector<size_t> hidden_;
  };

 private:
  struct Binding {
    std::string_view name;
    const Item* item;
    bool hidden;
  };
  std::vector<Binding> entries_;
};

// The JSON value a match stands for.
util::Json matched_value(const Bindings::Match& match);

}  // namespace kiv::policy
