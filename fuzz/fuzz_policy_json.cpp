// libFuzzer harness for the policy reader (Graph.add_policy, Graph.evaluate_policy): a
// policy's JSON text. The text reader and the reader of an already parsed value agree; a
// policy read is written back in its input form and reads back equal, and goes through the
// expression checks, into a graph and through evaluation.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "expression_checks.h"
#include "policy/policy_json_input.h"
#include "util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = kiv::fuzz::as_text(data, size);
  auto policy = kiv::policy::policy_from_json(text);
  if (auto value = kiv::util::parse_json(text)) {
    auto from_value = kiv::policy::policy_from_json_value(*value);
    KIV_FUZZ_CHECK(from_value.has_value() == policy.has_value());
    if (policy) KIV_FUZZ_CHECK(*from_value == *policy);
  } else {
    KIV_FUZZ_CHECK(!policy.has_value());
  }
  if (!policy) {
    KIV_FUZZ_CHECK(!policy.error().message.empty());
    return 0;
  }
  if (auto written = kiv::policy::policy_to_json(*policy)) {
    auto reread = kiv::policy::policy_from_json(*written);
    KIV_FUZZ_CHECK(reread.has_value() && *reread == *policy);
  } else {
    KIV_FUZZ_CHECK(!written.error().message.empty());
  }
  kiv::fuzz::check_expression(policy->expression);
  kiv::fuzz::check_evaluation(*policy);
  kiv::graph::Graph graph;
  auto added = graph.add_policy(*policy);
  if (!added) KIV_FUZZ_CHECK(!added.error().message.empty());
  return 0;
}
