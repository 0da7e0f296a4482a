// Derivation of facts by transforms, with lineage and effective trust.
#include "authority/derivation.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include "util/cancellation.h"
#include "util/echo.h"

namespace kiv::authority {
namespace {

// The key is passed through util::echo before it goes into the message.
std::unexpected<AuthorityError> invalid_key(std::string_view key, std::string_view reason) {
  return std::unexpected(authority_error(AuthorityErrorKind::InvalidTransform,
                                         fmt::format("Transform '{}' invalid: {}", util::echo(key), reason)));
}

// The derived fact and its lineage, from inputs found for every one of the transform's.
FactEnvelope derived_fact(const FactTransform& transform, std::string_view key,
                          const std::vector<const FactEnvelope*>& inputs) {
  FactEnvelope fact;
  fact.path = transform.output.fact_path;
  // With one input, the value is copied as is. With several, it becomes an array in the
  // transform's input order. A transform with no inputs yields an empty array.
  if (inputs.size() == 1) {
    fact.value = inputs.front()->value;
  } else {
    fact.value = util::Json::array();
    for (const FactEnvelope* input : inputs) fact.value.push_back(input->value);
  }
  fact.source_class = SourceClass::Derived;
  // source_id is the transform's "id@version" key, not any input's source.
  fact.source_id = std::string(key);
  fact.observed_at = util::Timestamp::now();

  DerivedFactLineage lineage;
  lineage.transform_id = transform.id;
  lineage.transform_version = transform.version;
  lineage.transform_hash = transform.hash;
  lineage.effective_trust = SourceClass::UnknownSource;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const FactEnvelope& input = *inputs[i];
    // expires_at becomes the earliest expiry among the inputs. It stays unset when no input has
    // one.
    if (input.expires_at && (!fact.expires_at || *input.expires_at < *fact.expires_at)) {
      fact.expires_at = input.expires_at;
    }
    if (input.confidence) {
      // fmin lets a NaN give way to the other value.
      fact.confidence = fact.confidence ? std::fmin(*fact.confidence, *input.confidence) : *input.confidence;
    }
    const SourceClass input_class = input.effective_class();
    lineage.input_fact_paths.push_back(input.path);
    lineage.input_source_classes.push_back(input_class);
    // The effective trust is the weakest input class. For example, system_of_record (rank 0) and
    // caller_supplied (rank 5) give caller_supplied. With no inputs it stays unknown_source.
    lineage.effective_trust = i == 0 ? input_class : weaker_class(lineage.effective_trust, input_class);
  }
  lineage.trust_upgrade_applied = false;
  fact.lineage = std::move(lineage);
  return fact;
}

}  // namespace

std::expected<void, AuthorityError> derive_facts(const AuthorityEnvironment& environment,
                                                 ResolvedFacts& resolved) {
  std::vector<FactEnvelope> derived;
  std::vector<const FactEnvelope*> inputs;
  for (const std::string& key : environment.transform_keys) {
    util::poll_cancellation();
    // The key must contain exactly one '@', so "a@b@c" and "ab" are both rejected. An id or
    // version containing '@' therefore fails here.
    if (std::count(key.begin(), key.end(), '@') != 1) {
      return invalid_key(key, "Transform key must be in format id@version");
    }
    const FactTransform* transform = environment.transforms.find(key);
    if (transform == nullptr) return invalid_key(key, "Transform not registered");
    inputs.clear();
    bool complete = true;
    for (const TransformInput& input : transform->inputs) {
      // Only the first fact at each input path is used.
      const FactEnvelope* fact = resolved.facts.first(input.fact_path);
      if (fact == nullptr) {
        complete = false;
        break;
      }
      inputs.push_back(fact);
    }
    // A transform with an input path that has no fact is skipped without an error.
    if (!complete) continue;
    FactEnvelope fact = derived_fact(*transform, key, inputs);
    resolved.lineage.push_back(*fact.lineage);
    derived.push_back(std::move(fact));
  }
  // Derived facts are appended only after all transforms have run, so no transform sees another
  // transform's output.
  for (FactEnvelope& fact : derived) resolved.facts.append(std::move(fact));
  return {};
}

}  // namespace kiv::authority
