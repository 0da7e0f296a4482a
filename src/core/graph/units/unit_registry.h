// The process-wide unit registry: every unit by its symbol and the base unit of each
// dimension. Created on first use with the built-in units, it only ever grows.
//
// One reader-writer lock guards it. `read` runs a function with shared access, `write`
// with exclusive access, so a caller can hold the lock across several operations (model
// lowering registers all of a file's units under one exclusive hold). A function that
// throws while holding the lock poisons it: every later attempt reports LockError. Work
// under the lock is not interruptible (the cancellation check of the Python boundary may
// take the GIL, which a thread waiting for this lock can hold).
#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "graph/units/dimension.h"
#include "graph/units/unit.h"
#include "graph/units/unit_error.h"
#include "util/cancellation.h"

namespace kiv::graph {

struct LockError {
  std::string message;
};

// The registry's contents. Reached only through UnitRegistry::read/write.
class UnitTable {
 public:
  std::expected<Unit, UnitError> get_unit(std::string_view symbol) const;
  // ZeroBaseFactor, then DuplicateUnit; a registered unit is never replaced.
  std::expected<void, UnitError> register_unit(const Unit& unit);
  void set_base_unit(const Dimension& dimension, std::string symbol);
  // Records the dimension with an empty base unit unless it already has a record.
  void declare_dimension(const Dimension& dimension);
  // The base-unit symbol recorded for the dimension, if any.
  const std::string* base_unit_of(const Dimension& dimension) const;
  // A copy of the registered unit, or an unregistered Count unit named by the symbol.
  Unit unit_from_symbol(std::string_view symbol) const;

 private:
  std::map<std::string, Unit, std::less<>> units_;
  std::unordered_map<Dimension, std::string, DimensionHash> base_units_;
};

class UnitRegistry {
 public:
  // The registry of the process, created on first use.
  static UnitRegistry& global();
  // A separate registry with the built-in units (the system itself uses only `global`).
  UnitRegistry();

  template <class Fn>
  auto read(Fn&& fn) -> std::expected<std::invoke_result_t<Fn, const UnitTable&>, LockError> {
    std::shared_lock lock(mutex_);
    util::CancellationScope uninterruptible(nullptr, nullptr);
    if (poisoned_) return std::unexpected(poison_error());
    if constexpr (std::is_void_v<std::invoke_result_t<Fn, const UnitTable&>>) {
      fn(static_cast<const UnitTable&>(table_));
      return {};
    } else {
      return fn(static_cast<const UnitTable&>(table_));
    }
  }

  template <class Fn>
  auto write(Fn&& fn) -> std::expected<std::invoke_result_t<Fn, UnitTable&>, LockError> {
    std::unique_lock lock(mutex_);
    util::CancellationScope uninterruptible(nullptr, nullptr);
    if (poisoned_) return std::unexpected(poison_error());
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<Fn, UnitTable&>>) {
        fn(table_);
        return {};
      } else {
        return fn(table_);
      }
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

 private:
  static LockError poison_error();

  std::shared_mutex mutex_;
  bool poisoned_ = false;
  UnitTable table_;
};

}  // namespace kiv::graph
