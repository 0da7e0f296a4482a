// Context facts and trust checks of caller facts.
#include "authority/fact_resolution.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "authority/derivation.h"
#include "util/cancellation.h"

namespace kiv::authority {
namespace {

// The value is copied from the context, and each context fact carries the fixed source id "caller"
// and the CallerSupplied class.
FactEnvelope context_fact(std::string path, const util::Json& value, util::Timestamp time) {
  FactEnvelope fact;
  fact.path = std::move(path);
  fact.value = value;
  fact.source_class = SourceClass::CallerSupplied;
  fact.source_id = "caller";
  fact.observed_at = time;
  return fact;
}

}  // namespace

void add_context_facts(const util::Json& context, util::Timestamp evaluation_time, WorkingFactSet& facts) {
  if (!context.is_object()) return;
  // An explicit stack, and one path buffer that each level extends and cuts back, so
  // nesting of any depth costs neither recursion nor a copy of the path per level.
  struct Frame {
    const util::Json* object;
    util::Json::const_iterator next;
    size_t path_length;  // of the object's own path in `path`
    bool top_level;
  };
  std::string path;
  std::vector<Frame> stack;
  // The root frame is marked top_level so that its members get no leading dot.
  stack.push_back(Frame{&context, context.begin(), 0, true});
  while (!stack.empty()) {
    // This reference is not used after the push_back below, which may reallocate the stack and
    // leave it dangling.
    Frame& frame = stack.back();
    if (frame.next == frame.object->end()) {
      stack.pop_back();
      continue;
    }
    // The iterator is advanced before any descent, so when the child frame is popped the parent
    // resumes at its next member.
    const auto member = frame.next++;
    // Cutting back to the frame's own path length drops the previous sibling's key. For
    // {"a":{"b":1,"c":2}}, the frame for "a" has length 1, so "a.b" is cut back to "a" and then
    // becomes "a.c".
    path.resize(frame.path_length);
    if (!frame.top_level) path += '.';
    path += member.key();
    // Objects become frames, not facts, so an empty object yields no fact. Arrays, null and
    // scalars each become one fact holding the whole value.
    if (member->is_object()) {
      const util::Json* child = &*member;
      stack.push_back(Frame{child, child->begin(), path.size(), false});
    } else {
      facts.put(context_fact(path, *member, evaluation_time));
    }
  }
}

// With pattern "user", the paths "user" and "user.id" are admitted but "username" is not. With
// pattern "user.", any path starting "user." is admitted.
bool path_allowed(std::string_view path, std::string_view pattern) {
  if (path == pattern) return true;
  if (!path.starts_with(pattern)) return false;
  if (pattern.ends_with('.')) return true;
  return path.size() > pattern.size() && path[pattern.size()] == '.';
}

// The checks run in a fixed order and the first one that fails gives the reason. For example, an
// unregistered source is reported as UnregisteredSource even if the fact would also have been
// stale.
TrustReason trust_reason(const FactEnvelope& fact, const FactSource* source,
                         util::Timestamp evaluation_time) {
  if (source == nullptr) return TrustReason::UnregisteredSource;
  if (fact.source_class != source->source_class) return TrustReason::SourceClassMismatch;
  const bool allowed =
      std::any_of(source->allowed_paths.begin(), source->allowed_paths.end(),
                  [&](const std::string& pattern) { return path_allowed(fact.path, pattern); });
  if (!allowed) return TrustReason::PathNotAllowed;
  if (source->evidence_required && !fact.evidence_ref) return TrustReason::MissingEvidenceRef;
  if (source->signature_required && !fact.signature) return TrustReason::MissingSignature;
  // Written with ! so that a fact expiring exactly at evaluation_time counts as stale. A fact with
  // no expires_at is never stale.
  if (fact.expires_at && !(evaluation_time < *fact.expires_at)) return TrustReason::StaleFact;
  return TrustReason::Trusted;
}

std::expected<ResolvedFacts, AuthorityError> resolve_facts(const AuthorityEnvironment& environment,
                                                           const AuthorityRequest& request,
                                                           std::vector<FactEnvelope> caller_facts,
                                                           util::Timestamp evaluation_time) {
  ResolvedFacts resolved;
  // A capacity hint only: the context term counts top-level members, not the leaf facts that
  // nested objects produce.
  resolved.facts.reserve(caller_facts.size() + (request.context ? request.context->size() : 0) + 4);
  if (request.context) add_context_facts(*request.context, evaluation_time, resolved.facts);
  resolved.trust_decisions.reserve(caller_facts.size());
  for (FactEnvelope& fact : caller_facts) {
    // Cancellation is checked once per caller fact.
    util::poll_cancellation();
    const FactSource* source = environment.sources.find(fact.source_id);
    const TrustReason reason = trust_reason(fact, source, evaluation_time);
    FactTrustDecision decision;
    decision.fact_path = fact.path;
    // For an unregistered source, required_sources stays empty.
    if (source != nullptr) decision.required_sources.push_back(source->source_class);
    decision.observed_source = fact.source_class;
    decision.trusted = reason == TrustReason::Trusted;
    decision.reason = reason;
    decision.evidence_ref = fact.evidence_ref;
    resolved.trust_decisions.push_back(std::move(decision));
    // The fact is moved into the set only after the decision has copied its path and evidence_ref;
    // doing it earlier would leave those fields moved-from. Untrusted facts are recorded in
    // trust_decisions but never enter the set.
    if (reason == TrustReason::Trusted) resolved.facts.put(std::move(fact));
  }
  // Derivation runs only after every trusted caller fact and every context fact is in the set. Its
  // error is returned unchanged, and the partly built result is discarded.
  if (auto derived = derive_facts(environment, resolved); !derived) return std::unexpected(derived.error());
  return resolved;
}

}  // namespace kiv::authority
