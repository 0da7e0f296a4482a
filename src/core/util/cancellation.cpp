// The per-thread cancellation check and its step count.
#include "util/cancellation.h"

namespace kiv::util {

namespace {
// Per-thread, so a scope on one thread never affects the polls on another.
thread_local CancellationCheck installed_check = nullptr;
thread_local void* installed_context = nullptr;
}  // namespace

namespace cancellation_detail {
thread_local uint32_t steps_left = kStepsBetweenChecks;
}  // namespace cancellation_detail

void check_cancellation() {
  // The count is restarted before the check runs, so it restarts even when the check throws.
  cancellation_detail::steps_left = kStepsBetweenChecks;
  if (installed_check != nullptr && installed_check(installed_context)) throw OperationCancelled{};
}

// Saves the previous check and the destructor restores it, so nested scopes must end in reverse
// order of creation.
CancellationScope::CancellationScope(CancellationCheck check, void* context)
    : previous_check_(installed_check), previous_context_(installed_context) {
  installed_check = check;
  installed_context = context;
}

CancellationScope::~CancellationScope() {
  installed_check = previous_check_;
  installed_context = previous_context_;
}

}  // namespace kiv::util
