// The Graph class's parsing methods: Graph.parse (source text to a populated graph) and
// Graph.parse_to_ast_json (source text to the syntax tree's JSON text). Both are static.
#include <expected>
#include <string>
#include <string_view>

#include "bindings/diagnostic_errors.h"
#include "bindings/graph_methods.h"
#include "frame/args.h"
#include "frame/classes.h"
#include "frame/errors.h"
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

// ValueError "Parse error: {error}", carrying the error's place in `source`.
PyObject* raise_parse_error(std::string_view source, const parser::ParseError& error,
                            std::optional<parser::ast::ByteSpan> span) {
  const workspace::Diagnostic diagnostic =
      workspace::parse_diagnostic("", source, parser::LineIndex(source), error, span);
  return raise_value_error_at("Parse error: " + error.to_string(), diagnostic);
}

// The bytes of a declaration the builder failed on, when it names one.
std::optional<parser::ast::ByteSpan> placed(parser::ast::ByteSpan span) {
  if (span.end > span.begin) return span;
  return std::nullopt;
}

PyObject* graph_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    std::optional<std::string_view> source = source_argument("parse", args, nargs, kwnames);
    if (!source) return nullptr;
    parser::ast::ByteSpan failed;
    auto ast = parser::parse_source(*source, &failed);
    if (!ast) return raise_parse_error(*source, ast.error(), placed(failed));
    auto graph = parser::lower_one(*ast, graph::UnitRegistry::global());
    if (!graph) return raise_parse_error(*source, graph.error().error, graph.error().span);
    return wrap(std::move(*graph));
  });
}

PyObject* graph_parse_to_ast_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    std::optional<std::string_view> source = source_argument("parse_to_ast_json", args, nargs, kwnames);
    if (!source) return nullptr;
    std::expected<std::string, std::string> json;
    {
      // The tree is dropped before the text becomes a Python str, which lowers the peak.
      parser::ast::ByteSpan failed;
      auto ast = parser::parse_source(*source, &failed);
      if (!ast) return raise_parse_error(*source, ast.error(), placed(failed));
      json = parser::ast_to_json(*ast, parser::ast_json_byte_limit(source->size()));
    }
    if (!json) return raise_value_error("Serialization error: " + json.error());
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
