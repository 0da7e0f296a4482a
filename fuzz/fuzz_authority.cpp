// libFuzzer harness for the authority readers (AuthorityEnvironment, evaluate_authority).
// The input is an environment configuration, a request and a facts array, separated by
// lines "%%" (facts may be left out, as in the Python call, and mean "[]"). A single
// document is read by each of the three readers. With two or three, a configuration that
// builds and validates decides the request; the trace and the decision are JSON texts.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "authority/decision.h"
#include "authority/environment.h"
#include "authority/output_writer.h"
#include "authority/records_reader.h"
#include "fuzz_support.h"

namespace {

template <class Result>
void check_read(const Result& result) {
  if (!result) KIV_FUZZ_CHECK(!result.error().message.empty());
}

void decide(std::string_view config_text, std::string_view request_text, std::string_view facts_text) {
  auto config = kiv::authority::read_config(config_text);
  check_read(config);
  auto request = kiv::authority::read_request(request_text);
  check_read(request);
  auto facts = kiv::authority::read_facts(facts_text);
  check_read(facts);
  if (!config) return;
  auto environment = kiv::authority::build_environment(*config);
  if (!environment) {
    KIV_FUZZ_CHECK(!environment.error().text().empty());
    return;
  }
  auto validated = kiv::authority::validate(*environment);
  if (!validated) {
    KIV_FUZZ_CHECK(!environment->validated);
    return;
  }
  KIV_FUZZ_CHECK(environment->validated);
  if (!request || !facts) return;
  auto evaluation = kiv::authority::evaluate(*environment, *request, std::move(*facts));
  if (!evaluation) {
    KIV_FUZZ_CHECK(!evaluation.error().text().empty());
    return;
  }
  KIV_FUZZ_CHECK(evaluation->trace_json != nullptr);
  KIV_FUZZ_CHECK(nlohmann::json::accept(*evaluation->trace_json));
  KIV_FUZZ_CHECK(nlohmann::json::accept(kiv::authority::write_decision(evaluation->decision)));
  KIV_FUZZ_CHECK(nlohmann::json::accept(kiv::authority::write_trace(evaluation->trace)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> documents = kiv::fuzz::split_documents(kiv::fuzz::as_text(data, size));
  switch (documents.size()) {
    case 1:
      check_read(kiv::authority::read_config(documents[0]));
      check_read(kiv::authority::read_request(documents[0]));
      check_read(kiv::authority::read_facts(documents[0]));
      break;
    case 2:
      decide(documents[0], documents[1], "[]");
      break;
    case 3:
      decide(documents[0], documents[1], documents[2]);
      break;
    default:
      break;
  }
  return 0;
}
