// Names and the text form of authority errors.
#include "authority/error.h"

#include <array>

namespace kiv::authority {

// The name is looked up by the kind's underlying value, so this table must list the names in the
// same order as the AuthorityErrorKind enumerators, and its size must be raised with each new
// kind.
std::string_view kind_name(AuthorityErrorKind kind) {
  static constexpr std::array<std::string_view, 23> names = {
      "InvalidAuthorityEnvironment",
      "InvalidPolicyPack",
      "FactTrustViolation",
      "SourceUnavailable",
      "InvalidTransform",
      "SpecificityConflict",
      "AmbiguousCompatibilityLowering",
      "TracePersistenceFailure",
      "MissingConfigError",
      "ParseError",
      "SchemaError",
      "UnsupportedKindError",
      "MissingCredentialError",
      "PolicyParseError",
      "PolicyEvaluationError",
      "InvalidReloadError",
      "ConflictingSpecificityProfileError",
      "InvalidFactSourceError",
      "InvalidTransformError",
      "ResolverSemanticsHashMismatch",
      "PackHashMismatch",
      "InvalidRequest",
      "ConflictResolutionError",
  };
  return names[static_cast<size_t>(kind)];
}

// The operator_hint is not part of the text; for example, kind SchemaError with message "bad
// field" gives "[SchemaError] bad field".
std::string AuthorityError::text() const {
  std::string out = "[";
  out += kind_name(kind);
  out += "] ";
  out += message;
  return out;
}

}  // namespace kiv::authority
