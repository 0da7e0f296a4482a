// Exceptions that carry the place of the problem they report: a ValueError with the exact
// message, and the diagnostic's fields as attributes (path, line, column, end_line,
// end_column, severity, code, message), so that a host places it without reading the text.
#pragma once

#include <string_view>

#include "frame/py_ref.h"
#include "workspace/diagnostic.h"

namespace kiv::python {

// Raises ValueError `text` carrying `diagnostic`; an empty path is shown as None. Returns
// nullptr.
PyObject* raise_value_error_at(std::string_view text, const workspace::Diagnostic& diagnostic);

}  // namespace kiv::python
