// Propagation of std::expected errors: the two macros the parser's builder uses, for the
// interchange readers, which return std::expected<T, std::string> at every step.
#pragma once

#include <expected>
#include <utility>

#ifndef KIV_ASSIGN_OR_RETURN
// Unwraps an expected value into `lhs`, or returns its error from the enclosing function.
#define KIV_BUILD_CONCAT_INNER(a, b) a##b
#define KIV_BUILD_CONCAT(a, b) KIV_BUILD_CONCAT_INNER(a, b)
#define KIV_ASSIGN_OR_RETURN(lhs, expression) \
  KIV_ASSIGN_OR_RETURN_IMPL(KIV_BUILD_CONCAT(built_at_line_, __LINE__), lhs, expression)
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
#endif
