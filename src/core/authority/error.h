// Failures of the authority engine: a kind, a message and an optional hint for the
// operator. The text form "[{kind}] {message}" is what callers show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::authority {

enum class AuthorityErrorKind : uint8_t {
  InvalidAuthorityEnvironment,
  InvalidPolicyPack,
  FactTrustViolation,
  SourceUnavailable,
  InvalidTransform,
  SpecificityConflict,
  AmbiguousCompatibilityLowering,
  TracePersistenceFailure,
  MissingConfigError,
  ParseError,
  SchemaError,
  UnsupportedKindError,
  MissingCredentialError,
  PolicyParseError,
  PolicyEvaluationError,
  InvalidReloadError,
  ConflictingSpecificityProfileError,
  InvalidFactSourceError,
  InvalidTransformError,
  ResolverSemanticsHashMismatch,
  PackHashMismatch,
  InvalidRequest,
  ConflictResolutionError,
};

std::string_view kind_name(AuthorityErrorKind kind);

struct AuthorityError {
  AuthorityErrorKind kind;
  std::string message;
  std::optional<std::string> operator_hint;

  std::string text() const;  // "[{kind}] {message}"
};

inline AuthorityError authority_error(AuthorityErrorKind kind, std::string message) {
  return AuthorityError{kind, std::move(message), std::nullopt};
}

}  // namespace kiv::authority
