// The error of policy expansion and evaluation: one message text, shown to the host
// after the caller's prefix ("Policy evaluation error: {message}").
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace kiv::policy {

struct EvaluationError {
  std::string message;
};

template <class T>
using Evaluated = std::expected<T, EvaluationError>;

inline std::unexpected<EvaluationError> evaluation_failure(std::string message) {
  return std::unexpected(EvaluationError{std::move(message)});
}

}  // namespace kiv::policy
