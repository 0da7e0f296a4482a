// Display texts of the parse error kinds.
#include "parser/parse_error.h"

#include <fmt/format.h>

#include "util/echo.h"

namespace kiv::parser {

namespace {

using util::echo;

// Names from the source, each in its echoed form.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
  // Puts the separator only between items, and an empty vector gives an empty string. For example,
  // {"a", "b", "a"} with " -> " gives the echoed a -> b -> a.
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += util::echoed(items[i]);
  }
  return out;
}

// The display text, or with `with_place` false the message alone: no " at {line}:{column}"
// and no kind name that only opens the text ("Grammar error: ", "Syntax error at ...: ").
struct DisplayText {
  // True yields to_string's full display text; false yields message()'s bare text.
  bool with_place = true;

  // With the place off, line and column vanish entirely.
  std::string place(size_t line, size_t column) const {
    return with_place ? fmt::format(" at {}:{}", line, column) : std::string();
  }
  // Only an opening kind name is dropped; kind names written mid-sentence stay.
  std::string prefixed(std::string_view prefix, const std::string& message) const {
    return with_place ? std::string(prefix) + message : message;
  }

  // The position sits inside the prefix here, so without the place only the message remains.
  std::string operator()(const SyntaxError& e) const {
    if (!with_place) return e.message;
    return fmt::format("Syntax error at {}:{}: {}", e.line, e.column, e.message);
  }
  std::string operator()(const UnsupportedExpression& e) const {
    // The location shows only when it is present and the place is on; otherwise the form without
    // it is used.
    if (e.location && with_place)
      return fmt::format("Unsupported expression '{}' at {}", echo(e.expression), *e.location);
    return fmt::format("Unsupported expression '{}'", echo(e.expression));
  }
  std::string operator()(const GrammarError& e) const { return prefixed("Grammar error: ", e.message); }
  std::string operator()(const UndefinedEntity& e) const {
    return fmt::format("Undefined entity: {}{}", echo(e.name), place(e.line, e.column));
  }
  std::string operator()(const UndefinedResource& e) const {
    return fmt::format("Undefined resource: {}{}", echo(e.name), place(e.line, e.column));
  }
  std::string operator()(const UndefinedVariable& e) const {
    return fmt::format("Undefined variable: {}{}", echo(e.name), place(e.line, e.column));
  }
  std::string operator()(const DuplicateDeclaration& e) const {
    // The name is inserted as stored, not through echo. message() gives the bare name.
    return with_place ? fmt::format("Duplicate declaration: {}{}", e.name, place(e.line, e.column)) : e.name;
  }
  std::string operator()(const TypeCheckError& e) const {
    // The location here is free text, not a line and column, and message() drops it with the
    // prefix.
    if (!with_place) return e.message;
    return fmt::format("Type error at {}: {}", e.location, e.message);
  }
  std::string operator()(const InvalidExpression& e) const { return prefixed("Invalid expression: ", e.message); }
  std::string operator()(const InvalidQuantity& e) const { return prefixed("Invalid quantity: ", e.message); }
  std::string operator()(const Validation& e) const { return prefixed("Validation error: ", e.message); }
  std::string operator()(const NamespaceNotFound& e) const {
    std::string text =
        fmt::format("Namespace '{}' not found{}", echo(e.namespace_name), place(e.line, e.column));
    // The suggestion comes after the place, so message() still ends with the "Did you mean" part.
    if (e.suggestion) text += fmt::format(". Did you mean '{}'?", echo(*e.suggestion));
    return text;
  }
  std::string operator()(const ModuleNotFound& e) const {
    return fmt::format("Module '{}' not found{}", echo(e.module), place(e.line, e.column));
  }
  std::string operator()(const SymbolNotExported& e) const {
    std::string text = fmt::format("Symbol '{}' is not exported by module '{}'{}", echo(e.symbol),
                                   echo(e.module), place(e.line, e.column));
    // The exports list is appended only when non-empty, each export echoed by join.
    if (!e.available.empty()) text += ". Available exports: " + join(e.available, ", ");
    return text;
  }
  std::string operator()(const CircularDependency& e) const {
    // Carries no place or removable prefix, so to_string and message() give the same text.
    return "Circular dependency detected: " + join(e.chain, " -> ");
  }
};

}  // namespace

// Each factory builds its kind's fields; ParseError's implicit constructor wraps them in Details.
ParseError ParseError::syntax(std::string message, size_t line, size_t column) {
  return SyntaxError{std::move(message), line, column};
}

ParseError ParseError::grammar(std::string message) {
  return GrammarError{std::move(message)};
}

ParseError ParseError::invalid_expression(std::string message) {
  return InvalidExpression{std::move(message)};
}

ParseError ParseError::invalid_quantity(std::string message) {
  return InvalidQuantity{std::move(message)};
}

// Visits with the default DisplayText, which has the place on.
std::string ParseError::to_string() const {
  return std::visit(DisplayText{}, details_);
}

std::string ParseError::message() const {
  // Same visit with the place off, which gives the text documented for message() in the header.
  return std::visit(DisplayText{.with_place = false}, details_);
}

}  // namespace kiv::parser
