// Severity names of workspace diagnostics.
#include "workspace/diagnostic.h"

namespace kiv::workspace {

std::string_view name_of(Severity severity) {
  switch (severity) {
    case Severity::Error:
      return "error";
    case Severity::Warning:
      return "warning";
    case Severity::Info:
      return "info";
  }
  return "error";
}

}  // namespace kiv::workspace
