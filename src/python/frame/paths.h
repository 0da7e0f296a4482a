// Paths across the boundary.
//
// Paths cross as str in the file-system encoding with the surrogateescape handler,
// exactly like os.fsencode/os.fsdecode: a file name that is not UTF-8 comes back as the
// same str that os.listdir gives, and such a str is accepted as an argument naming the
// same file.
#pragma once

#include "frame/py_ref.h"

#include <string>

namespace kiv::python {

enum class PathForms : bool { StrOnly, StrOrPathLike };

// A path argument encoded for the file system: a str, or with `StrOrPathLike` also any
// os.PathLike whose __fspath__ gives a str. TypeError for other values; ValueError
// "argument '{name}': ..." for text the file-system encoding cannot represent and for NUL
// characters, which no path can contain.
bool extract_path(PyObject* value, const char* name, std::string& out, PathForms forms = PathForms::StrOnly);

// A new str for a path from the file system.
PyObject* to_python_path(const std::string& path);

}  // namespace kiv::python
