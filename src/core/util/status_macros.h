// Propagation of std::expected errors, for code that returns std::expected at every step
// (the syntax-tree builder, the interchange readers).
#pragma once

#include <expected>
#include <utility>

// Unwraps an expected value into `lhs`, or returns its error from the enclosing function.
#define KIV_STATUS_CONCAT_INNER(a, b) a##b
#define KIV_STATUS_CONCAT(a, b) KIV_STATUS_CONCAT_INNER(a, b)
#define KIV_ASSIGN_OR_RETURN(lhs, expression) \
  KIV_ASSIGN_OR_RETURN_IMPL(KIV_STATUS_CONCAT(expected_at_line_, __LINE__), lhs, expression)
#define KIV_ASSIGN_OR_RETURN_IMPL(temporary, lhs, expression)           \
  auto temporary = (expression);                                        \
  if (!temporary) return std::unexpected(std::move(temporary).error()); \
  lhs = std::move(*temporary)
// Returns the error of an expected<void> from the enclosing function.
#define KIV_RETURN_IF_ERROR(expression)                                     \
  do {                                                                      \
    auto kiv_status = (expression);                                         \
    if (!kiv_status) return std::unexpected(std::move(kiv_status).error()); \
  } while (false)
