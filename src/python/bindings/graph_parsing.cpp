// The Graph class's parsing methods: Graph.parse (source text to a populated graph) and
// Graph.parse_to_ast_json (source text to the syntax tree's JSON text). Both are static,
// and both parse without the GIL.
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "bindings/diagnostic_errors.h"
#include "bindings/graph_methods.h"
#include "frame/args.h"
#include "frame/classes.h"
#include "frame/errors.h"
#include "frame/gil.h"
#include "frame/values.h"
#include "frame/wrapped.h"
#include "parser/ast/ast_json.h"
#include "parser/lowering/lower.h"
#include "parser/lowering/lower_files.h"
#include "parser/parse_source.h"
#include "workspace/parse_diagnostics.h"

namespace kiv::python {
namespace {

constexpr const char* kSourceNames[] = {"source"};

// The `source` argument of either method; nullopt with the exception set on failure.
std::optional<std::string_view> source_argument(const char* method, PyObject* const* args, Py_ssize_t nargs,
                                                PyObject* kwnames) {
  const Signature signature{method, kSourceNames, 1};
  PyObject* values[1];
  std::string_view source;
  if (!parse_arguments(signature, args, nargs, kwnames, values) ||
      !extract_str(values[0], "source", source)) {
    return std::nullopt;
  }
  return source;
}

// A parse or lowering failure, made ready to raise: ValueError "Parse error: {error}"
// carrying the error's place in the source.
struct ParseFailure {
  std::string message;
  workspace::Diagnostic diagnostic;
};

ParseFailure parse_failure(std::string_view source, const parser::ParseError& error,
                           std::optional<parser::ast::ByteSpan> span) {
  return ParseFailure{"Parse error: " + error.to_string(),
                      workspace::parse_diagnostic("", source, parser::LineIndex(source), error, span)};
}

// The bytes of a declaration the builder failed on, when it names one.
std::optional<parser::ast::ByteSpan> placed(parser::ast::ByteSpan span) {
  if (span.end > span.begin) return span;
  return std::nullopt;
}

// The serialization of a syntax tree failed.
struct SerializationFailure {
  std::string message;
};

PyObject* graph_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    std::optional<std::string_view> source = source_argument("parse", args, nargs, kwnames);
    if (!source) return nullptr;
    auto made = without_gil([&]() -> std::expected<graph::Graph, ParseFailure> {
      parser::ast::ByteSpan failed;
      auto ast = parser::parse_source(*source, &failed);
      if (!ast) return std::unexpected(parse_failure(*source, ast.error(), placed(failed)));
      auto lowered = parser::lower_one(*ast, graph::UnitRegistry::global());
      if (!lowered)
        return std::unexpected(parse_failure(*source, lowered.error().error, lowered.error().span));
      return std::move(*lowered);
    });
    if (!made) return raise_value_error_at(made.error().message, made.error().diagnostic);
    return wrap(std::move(*made));
  });
}

PyObject* graph_parse_to_ast_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    std::optional<std::string_view> source = source_argument("parse_to_ast_json", args, nargs, kwnames);
    if (!source) return nullptr;
    // The tree is dropped before the text becomes a Python str, which lowers the peak.
    auto json =
        without_gil([&]() -> std::expected<std::string, std::variant<ParseFailure, SerializationFailure>> {
          parser::ast::ByteSpan failed;
          auto ast = parser::parse_source(*source, &failed);
          if (!ast) return std::unexpected(parse_failure(*source, ast.error(), placed(failed)));
          auto text = parser::ast_to_json(*ast, parser::ast_json_byte_limit(source->size()));
          if (!text) return std::unexpected(SerializationFailure{"Serialization error: " + text.error()});
          return std::move(*text);
        });
    if (!json) {
      if (const auto* parse = std::get_if<ParseFailure>(&json.error())) {
        return raise_value_error_at(parse->message, parse->diagnostic);
      }
      return raise_value_error(std::get<SerializationFailure>(json.error()).message);
    }
    return to_python_str(*json);
  });
}

constexpr int kStaticCall = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

const PyMethodDef kParsingMethods[] = {
    {"parse", fastcall_function(graph_parse), kStaticCall, "parse(source)\n--\n\n"},
    {"parse_to_ast_json", fastcall_function(graph_parse_to_ast_json), kStaticCall,
     "parse_to_ast_json(source)\n--\n\n"
     "Parse KIV DSL source and return AST as JSON string.\n"
     "\n"
     "This returns the Abstract Syntax Tree (AST) representation of the source,\n"
     "which preserves the exact structure and line numbers from the source file.\n"
     "Use this for tools that need to work with the raw parsed structure.\n"
     "\n"
     "For a semantic graph representation, use `Graph.parse()` instead.\n"
     "\n"
     "Args:\n"
     "    source: KIV DSL source code string\n"
     "\n"
     "Returns:\n"
     "    JSON string conforming to ast-v3.schema.json"},
};

}  // namespace

std::span<const PyMethodDef> graph_parsing_methods() {
  return kParsingMethods;
}

}  // namespace kiv::python
