// The formatter functions format_source and check_format; both work without the GIL.
#include <fmt/format.h>
#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "bindings/diagnostic_errors.h"
#include "bindings/registrations.h"
#include "formatter/format_source.h"
#include "frame/args.h"
#include "frame/classes.h"
#include "frame/errors.h"
#include "frame/gil.h"
#include "frame/values.h"
#include "workspace/parse_diagnostics.h"

namespace kiv::python {
namespace {

// A formatting failure made ready to raise: ValueError "Parse error: {error}", carrying
// the error's place in `source`.
struct FormatFailure {
  // The text raised as the ValueError message, taken from the formatter error's to_string().
  std::string message;
  // Where in `source` the error lies, so raise_value_error_at can attach the place to the raised
  // error.
  workspace::Diagnostic diagnostic;
};

// Builds a LineIndex over the same `source` the formatter read, so the error's span offsets map
// onto lines and columns of that text. It must be given the text that produced `error`; any other
// text would give wrong places. It is called inside the GIL-free lambdas, so it creates no Python
// objects.
FormatFailure format_failure(std::string_view source, const formatter::FormatError& error) {
  return FormatFailure{error.to_string(), workspace::parse_diagnostic("", source, parser::LineIndex(source),
                                                                      error.error, error.span)};
}

// Reads the optional arguments after `source` into `config`; absent ones keep its values.
bool read_format_options(std::span<PyObject*> values, std::span<const char* const> names,
                         formatter::FormatConfig& config) {
  // Slot 1 is indent_width in both callers; it is read only when the caller passed it, and an
  // extraction failure returns false with the Python error already set.
  if (values[1] != nullptr && !extract_size(values[1], names[1], config.indent_width)) return false;
  // Checked after the optional read, so it also covers the FormatConfig default. The bound is
  // inclusive; with the limit of 64 that the docstrings state, 64 passes and 65 raises here.
  if (config.indent_width > formatter::kMaxIndentWidth) {
    raise_value_error(fmt::format("argument '{}': must be at most {}, got {}", names[1],
                                  formatter::kMaxIndentWidth, config.indent_width));
    return false;
  }
  // Slot 2 maps to use_tabs, slot 3 to preserve_comments and slot 4 to sort_imports (index - 2
  // into this array). The loop stops at values.size(), so check_format's three-slot array reads
  // only use_tabs, and the other two flags keep their FormatConfig defaults.
  bool* flags[] = {&config.use_tabs, &config.preserve_comments, &config.sort_imports};
  for (size_t index = 2; index < values.size(); ++index) {
    if (values[index] != nullptr && !extract_bool(values[index], names[index], *flags[index - 2]))
      return false;
  }
  return true;
}

// Parses the five arguments, formats with the GIL released and returns the new text as a str, or
// raises ValueError with a place on a parse failure.
PyObject* format_source(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"source", "indent_width", "use_tabs", "preserve_comments",
                                             "sort_imports"};
    static constexpr Signature kSignature{"format_source", kNames, 1};
    // Zero-initialised so that optional arguments the caller left out stay nullptr, which is how
    // read_format_options tells absent from given.
    std::array<PyObject*, 5> values{};
    std::string_view source;
    formatter::FormatConfig config;
    if (!parse_arguments(kSignature, args, nargs, kwnames, values) ||
        !extract_str(values[0], kNames[0], source) || !read_format_options(values, kNames, config)) {
      return nullptr;
    }
    // The failure is turned into a plain C++ FormatFailure inside the lambda so that nothing
    // touches Python while the GIL is released; the Python error is raised only after without_gil
    // returns.
    auto formatted = without_gil([&]() -> std::expected<std::string, FormatFailure> {
      auto text = formatter::format_source(source, config);
      if (!text) return std::unexpected(format_failure(source, text.error()));
      return std::move(*text);
    });
    // Both the message and the diagnostic come from format_failure, so the raised error carries
    // the parse error's place in `source`.
    if (!formatted) return raise_value_error_at(formatted.error().message, formatted.error().diagnostic);
    return to_python_str(*formatted);
  });
}

// The same argument handling as format_source but with three slots, so preserve_comments and
// sort_imports cannot be passed and stay at their defaults; returns True when `source` already
// matches the canonical layout.
PyObject* check_format(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"source", "indent_width", "use_tabs"};
    static constexpr Signature kSignature{"check_format", kNames, 1};
    std::array<PyObject*, 3> values{};
    std::string_view source;
    formatter::FormatConfig config;
    if (!parse_arguments(kSignature, args, nargs, kwnames, values) ||
        !extract_str(values[0], kNames[0], source) || !read_format_options(values, kNames, config)) {
      return nullptr;
    }
    auto formatted = without_gil([&]() -> std::expected<bool, FormatFailure> {
      // Only indent_width and use_tabs reach the check; the other FormatConfig fields play no part
      // here.
      auto same = formatter::check_format(source, config.indent_width, config.use_tabs);
      if (!same) return std::unexpected(format_failure(source, same.error()));
      return *same;
    });
    if (!formatted) return raise_value_error_at(formatted.error().message, formatted.error().diagnostic);
    // PyBool_FromLong returns a new reference to True or False.
    return PyBool_FromLong(*formatted ? 1 : 0);
  });
}

// The docstring's first line, up to the "--" line, is CPython's text-signature convention, which
// gives the function its inspect signature.
PyMethodDef format_source_definition = {
    "format_source", fastcall_function(format_source), METH_FASTCALL | METH_KEYWORDS,
    "format_source(source, indent_width=4, use_tabs=False, preserve_comments=True, sort_imports=True)\n--\n\n"
    "Format KIV source code in its canonical layout.\n\n"
    "Args:\n"
    "    source: The source code to format\n"
    "    indent_width: Number of spaces per indent level (default: 4)\n"
    "    use_tabs: Use tabs instead of spaces for indentation (default: false)\n"
    "    preserve_comments: Preserve comments in output (default: true)\n"
    "    sort_imports: Sort imports alphabetically (default: true)\n\n"
    "Returns:\n"
    "    The formatted source code\n\n"
    "Raises:\n"
    "    ValueError: If the source code cannot be parsed\n"
    "    ValueError: If indent_width is over 64\n\n"
    "Example:\n"
    "    >>> format_source('Entity   \"Foo\"  in    bar')\n"
    "    'Entity \"Foo\" in bar\\n'"};

PyMethodDef check_format_definition = {
    "check_format", fastcall_function(check_format), METH_FASTCALL | METH_KEYWORDS,
    "check_format(source, indent_width=4, use_tabs=False)\n--\n\n"
    "Check whether KIV source code is already in its canonical layout.\n\n"
    "Args:\n"
    "    source: The source code to check\n"
    "    indent_width: Number of spaces per indent level (default: 4)\n"
    "    use_tabs: Use tabs instead of spaces for indentation (default: false)\n\n"
    "Returns:\n"
    "    True if the source is already formatted, False otherwise\n\n"
    "Raises:\n"
    "    ValueError: If the source code cannot be parsed\n"
    "    ValueError: If indent_width is over 64\n\n"
    "Example:\n"
    "    >>> check_format('Entity \"Foo\" in bar\\n')\n"
    "    True\n"
    "    >>> check_format('Entity   \"Foo\"  in    bar')\n"
    "    False"};

}  // namespace

// Turns format_source_definition into a function object bound to `module`.
PyObject* create_format_source_function(PyObject* module) {
  return create_function(module, format_source_definition);
}

// Turns check_format_definition into a function object bound to `module`.
PyObject* create_check_format_function(PyObject* module) {
  return create_function(module, check_format_definition);
}

}  // namespace kiv::python
