// Display texts of the parse error kinds.
#include "parser/parse_error.h"

#include <fmt/format.h>

#include "util/echo.h"

namespace kiv::parser {

namespace {

using util::echo;

// Names from the source, each in its echoed form.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += util::echoed(items[i]);
  }
  return out;
}

struct DisplayText {
  std::string operator()(const SyntaxError& e) const {
    return fmt::format("Syntax error at {}:{}: {}", e.line, e.column, e.message);
  }
  std::string operator()(const UnsupportedExpression& e) const {
    if (e.location) return fmt::format("Unsupported expression '{}' at {}", echo(e.expression), *e.location);
    return fmt::format("Unsupported expression '{}'", echo(e.expression));
  }
  std::string operator()(const GrammarError& e) const { return "Grammar error: " + e.message; }
  std::string operator()(const UndefinedEntity& e) const {
    return fmt::format("Undefined entity: {} at {}:{}", echo(e.name), e.line, e.column);
  }
  std::string operator()(const UndefinedResource& e) const {
    return fmt::format("Undefined resource: {} at {}:{}", echo(e.name), e.line, e.column);
  }
  std::string operator()(const UndefinedVariable& e) const {
    return fmt::format("Undefined variable: {} at {}:{}", echo(e.name), e.line, e.column);
  }
  std::string operator()(const DuplicateDeclaration& e) const {
    return fmt::format("Duplicate declaration: {} at {}:{}", e.name, e.line, e.column);
  }
  std::string operator()(const TypeCheckError& e) const {
    return fmt::format("Type error at {}: {}", e.location, e.message);
  }
  std::string operator()(const InvalidExpression& e) const { return "Invalid expression: " + e.message; }
  std::string operator()(const InvalidQuantity& e) const { return "Invalid quantity: " + e.message; }
  std::string operator()(const Validation& e) const { return "Validation error: " + e.message; }
  std::string operator()(const NamespaceNotFound& e) const {
    std::string text =
        fmt::format("Namespace '{}' not found at {}:{}", echo(e.namespace_name), e.line, e.column);
    if (e.suggestion) text += fmt::format(". Did you mean '{}'?", echo(*e.suggestion));
    return text;
  }
  std::string operator()(const ModuleNotFound& e) const {
    return fmt::format("Module '{}' not found at {}:{}", echo(e.module), e.line, e.column);
  }
  std::string operator()(const SymbolNotExported& e) const {
    std::string text = fmt::format("Symbol '{}' is not exported by module '{}' at {}:{}", echo(e.symbol),
                                   echo(e.module), e.line, e.column);
    if (!e.available.empty()) text += ". Available exports: " + join(e.available, ", ");
    return text;
  }
  std::string operator()(const CircularDependency& e) const {
    return "Circular dependency detected: " + join(e.chain, " -> ");
  }
};

}  // namespace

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

std::string ParseError::to_string() const {
  return std::visit(DisplayText{}, details_);
}

}  // namespace kiv::parser
