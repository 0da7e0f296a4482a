// diff_packs at the boundary: two pack JSON texts in, the diff as JSON text out.
#include <expected>
#include <string>
#include <string_view>

#include "bindings/packs_boundary.h"
#include "bindings/registrations.h"
#include "frame/classes.h"
#include "frame/gil.h"
#include "packs/pack_diff.h"

namespace kiv::python {
namespace {

using packs::SemanticPack;

// Takes old_json and new_json by position or keyword, reads both packs without the GIL, then diffs
// them. The old pack is read first. Each error prefix names which pack failed, so a bad new pack
// raises ValueError starting "Invalid new pack JSON: ".
PyObject* diff_packs(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"old_json", "new_json"};
    static constexpr Signature kSignature{"diff_packs", kNames, 2};
    std::array<std::string_view, 2> text;
    if (!parse_strings(kSignature, args, nargs, kwnames, text)) return nullptr;
    auto diff = without_gil([&]() -> std::expected<std::string, std::string> {
      auto old_pack = read_record<SemanticPack>(text[0], "Invalid old pack JSON: ");
      if (!old_pack) return std::unexpected(std::move(old_pack.error()));
      auto new_pack = read_record<SemanticPack>(text[1], "Invalid new pack JSON: ");
      if (!new_pack) return std::unexpected(std::move(new_pack.error()));
      // The diff is computed on the two parsed packs and written to JSON before the GIL is
      // reacquired. Only the finished string becomes a Python str.
      return packs::diff_json(packs::diff_packs(*old_pack, *new_pack));
    });
    if (!diff) return raise_value_error(diff.error());
    return to_python_str(*diff);
  });
}

PyMethodDef diff_packs_definition = {
    "diff_packs", fastcall_function(diff_packs), METH_FASTCALL | METH_KEYWORDS,
    "diff_packs(old_json, new_json)\n--\n\n"
    "Compare two packs concept by concept; returns the classified entries (breaking first) and\n"
    "their counts as JSON text."};

}  // namespace

// Registers diff_packs in the module through its method definition.
PyObject* create_diff_packs_function(PyObject* module) {
  return create_function(module, diff_packs_definition);
}

}  // namespace kiv::python
