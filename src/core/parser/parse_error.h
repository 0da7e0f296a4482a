// ParseError: the single error type of parsing, syntax-tree building, lowering and import
// resolution. Each kind carries its own fields and renders one fixed display text. The
// fields keep names whole; a display text shows each name in its echoed form (util/echo.h).
// Kinds that carry a composed message get it with its values already echoed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv::parser {

// Kinds in their fixed order; the order is the index of the kind in ParseError::Details.
enum class ParseErrorKind : uint8_t {
  SyntaxError,
  UnsupportedExpression,
  GrammarError,
  UndefinedEntity,
  UndefinedResource,
  UndefinedVariable,
  DuplicateDeclaration,
  TypeCheckError,
  InvalidExpression,
  InvalidQuantity,
  Validation,
  NamespaceNotFound,
  ModuleNotFound,
  SymbolNotExported,
  CircularDependency,
};

// "Syntax error at {line}:{column}: {message}"
struct SyntaxError {
  std::string message;
  size_t line = 1;
  size_t column = 1;
  friend bool operator==(const SyntaxError&, const SyntaxError&) = default;
};

// "Unsupported expression '{expression}' at {location}", or without the location part.
struct UnsupportedExpression {
  std::string expression;
  std::optional<std::string> location;
  friend bool operator==(const UnsupportedExpression&, const UnsupportedExpression&) = default;
};

// "Grammar error: {message}"
struct GrammarError {
  std::string message;
  friend bool operator==(const GrammarError&, const GrammarError&) = default;
};

// "Undefined entity: {name} at {line}:{column}"
struct UndefinedEntity {
  std::string name;
  size_t line = 1;
  size_t column = 1;
  friend bool operator==(const UndefinedEntity&, const UndefinedEntity&) = default;
};

// "Undefined resource: {name} at {line}:{column}"
struct UndefinedResource {
  std::string name;
  size_t line = 1;
  size_t column = 1;
  friend bool operator==(const UndefinedResource&, const UndefinedResource&) = default;
};

// "Undefined variable: {name} at {line}:{column}"
struct UndefinedVariable {
  std::string name;
  size_t line = 1;
  size_t column = 1;
  friend bool operator==(const UndefinedVariable&, const UndefinedVariable&) = default;
};

// "Duplicate declaration: {name} at {line}:{column}"
struct DuplicateDeclaration {
  std::string name;
  size_t line = 1;
  size_t column = 1;
  friend bool operator==(const DuplicateDeclaration&, const DuplicateDeclaration&) = default;
};

// "Type error at {location}: {message}"
struct TypeCheckError {
  std::string message;
  std::string location;
  friend bool operator==(const TypeCheckError&, const TypeCheckError&) = default;
};

// "Invalid expression: {message}"
struct InvalidExpression {
  std::string message;
  friend bool operator==(const InvalidExpression&, const InvalidExpression&) = default;
};

// "Invalid quantity: {message}"
struct InvalidQuantity {
  std::string message;
  friend bool operator==(const InvalidQuantity&, const InvalidQuantity&) = default;
};

// "Validation error: {message}"
struct Validation {
  std::string message;
  friend bool operator==(const Validation&, const Validation&) = default;
};

// "Namespace '{namespace}' not found at {line}:{column}" and ". Did you mean '{suggestion}'?"
struct NamespaceNotFound {
  std::string namespace_name;
  size_t line = 1;
  size_t column = 1;
  std::optional<std::string> suggestion;
  friend bool operator==(const NamespaceNotFound&, const NamespaceNotFound&) = default;
};

// "Module '{module}' not found at {line}:{column}"
struct ModuleNotFound {
  std::string module;
  size_t line = 1;
  size_t column = 1;
  friend bool operator==(const ModuleNotFound&, const ModuleNotFound&) = default;
};

// "Symbol '{symbol}' is not exported by module '{module}' at {line}:{column}" and
// ". Available exports: {a, b}" when there are any.
struct SymbolNotExported {
  std::string symbol;
  std::string module;
  size_t line = 1;
  size_t column = 1;
  std::vector<std::string> available;
  friend bool operator==(const SymbolNotExported&, const SymbolNotExported&) = default;
};

// "Circular dependency detected: {a -> b -> a}"
struct CircularDependency {
  std::vector<std::string> chain;
  friend bool operator==(const CircularDependency&, const CircularDependency&) = default;
};

class ParseError {
 public:
  using Details = std::variant<SyntaxError, UnsupportedExpression, GrammarError, UndefinedEntity,
                               UndefinedResource, UndefinedVariable, DuplicateDeclaration, TypeCheckError,
                               InvalidExpression, InvalidQuantity, Validation, NamespaceNotFound,
                               ModuleNotFound, SymbolNotExported, CircularDependency>;

  template <typename KindFields>
  requires std::is_constructible_v<Details, KindFields&&> ParseError(KindFields&& fields)
      : details_(std::forward<KindFields>(fields)) {}  // NOLINT: implicit

  // The kinds the parser and the builder produce, by their fields.
  static ParseError syntax(std::string message, size_t line, size_t column);
  static ParseError grammar(std::string message);
  static ParseError invalid_expression(std::string message);
  static ParseError invalid_quantity(std::string message);

  ParseErrorKind kind() const { return static_cast<ParseErrorKind>(details_.index()); }
  const Details& details() const { return details_; }
  // The fields of one kind, or nullptr when the error is of another kind.
  template <typename KindFields>
  const KindFields* as() const {
    return std::get_if<KindFields>(&details_);
  }

  // The display text of the error.
  std::string to_string() const;
  // The message alone, for callers that carry the place as data (diagnostics): the display
  // text without " at {line}:{column}" and without a kind name that only opens it
  // ("Syntax error at {line}:{column}: ", "Grammar error: ", "Validation error: ",
  // "Invalid quantity: ", "Invalid expression: ").
  std::string message() const;

  friend bool operator==(const ParseError&, const ParseError&) = default;

 private:
  Details details_;
};

}  // namespace kiv::parser
