// libFuzzer harness for the expression reader: the tagged JSON input form of one
// expression. An expression read goes through the expression checks and, as the
// expression of a policy, through evaluation on an empty graph.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "expression_checks.h"
#include "policy/expression_json_input.h"
#include "util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = kiv::util::parse_json(kiv::fuzz::as_text(data, size));
  if (!value) return 0;
  auto expression = kiv::policy::expression_from_json(*value);
  if (!expression) {
    KIV_FUZZ_CHECK(!expression.error().message.empty());
    return 0;
  }
  kiv::fuzz::check_expression(*expression);
  kiv::fuzz::check_evaluation(kiv::policy::Policy::make("fuzzed", "fuzz", std::move(*expression)));
  return 0;
}
