// Long operations stop when the installed check asks them to: every operation whose work
// grows with its input polls, so a check that says "stop" at its first call ends each of
// them with OperationCancelled; without a scope, or with a null check, nothing stops.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>

#include "authority/records_reader.h"
#include "formatter/format_source.h"
#include "interchange/calm_export.h"
#include "interchange/calm_import.h"
#include "interchange/proto_projection.h"
#include "packs/pack_diff.h"
#include "packs/pack_hashes.h"
#include "packs/pack_validation.h"
#include "packs/record_reader.h"
#include "packs/resolver.h"
#include "parser/ast/ast_json.h"
#include "parser/lowering/lower.h"
#include "parser/parse_source.h"
#include "policy/evaluation/evaluate_policy.h"
#include "policy/policy_json_input.h"
#include "util/cancellation.h"

namespace kiv {
namespace {

// Sets the number of entities, of concepts in the pack and of authority facts, and one fewer than
// the flow count, so each operation's input is large enough to reach a check.
constexpr int kRecords = 5000;  // several times the steps between two checks

// Context handed to the check through its void pointer: `calls` counts how often the check ran and
// `stop` is the answer every call gives.
struct CheckCalls {
  int calls = 0;
  bool stop = false;
};

// Check callback: a true return asks the running operation to stop, so the caller decides per
// scope whether work ends or goes on.
bool count_and_answer(void* context) {
  auto* calls = static_cast<CheckCalls*>(context);
  ++calls->calls;
  return calls->stop;
}

// Whether `operation` ended with OperationCancelled under a check that stops at once.
bool stops(const std::function<void()>& operation) {
  // The scope installs the stopping check only for this call; it is removed when `stops` returns,
  // on either path.
  CheckCalls calls{.stop = true};
  util::CancellationScope scope(count_and_answer, &calls);
  try {
    operation();
  } catch (const util::OperationCancelled&) {
    // Exactly one call proves the operation threw at its first poll and did not keep running after
    // being asked to stop.
    return calls.calls == 1;
  }
  // Finishing without OperationCancelled counts as a failure to poll.
  return false;
}

// Yields one resource, kRecords entities E0..E4999 and flows from E0 to each other entity with
// quantity equal to the target's index (1..4999), so every quantity is positive.
std::string model_source() {
  std::string source = "Resource \"Steel\" kg\n";
  for (int i = 0; i < kRecords; ++i) source += fmt::format("Entity \"E{}\" in plant\n", i);
  for (int i = 1; i < kRecords; ++i) source += fmt::format("Flow \"Steel\" from \"E0\" to \"E{}\" quantity {}\n", i, i);
  return source;
}

// Parsed once on first call and reused; the dereference assumes the parse succeeded. The first
// test builds it, through model_graph(), before any scope is installed.
const parser::Ast& model_ast() {
  static const parser::Ast ast = *parser::parse_source(model_source());
  return ast;
}

// Lowered from the cached syntax tree on first call and reused, so graph-consuming cases do not
// repeat parsing.
const graph::Graph& model_graph() {
  static const graph::Graph graph = *parser::lower(model_ast());
  return graph;
}

// Doubled braces are fmt escapes for literal JSON braces; the first concept gets no leading comma,
// giving concepts c0..c4999 named "Name 0".."Name 4999".
std::string pack_text(std::string_view pack_id) {
  std::string concepts;
  for (int i = 0; i < kRecords; ++i) {
    concepts += fmt::format(
        R"({}{{"id":"c{}","canonical_name":"Name {}","kind":"entity","status":"active",)"
        R"("definition":{{"text":"","definition_hash":"","decision_ref":""}},"owner":""}})",
        i == 0 ? "" : ",", i, i);
  }
  // Wraps the concepts in a pack envelope with empty relation, metric, dimension, unit, alias and
  // mapping-rule arrays, so only the concepts make the pack large.
  return fmt::format(
      R"({{"schema_version":"0.3","pack_id":"{}","org_id":"o","domain_id":"d","pack_version":"1",)"
      R"("meaning_version":"1","meaning_fingerprint":"","source_graph_hash":"","build_config_hash":"",)"
      R"("review_manifest_hash":"","created_at":"","generator":{{"name":"kiv-core","version":"0.3"}},)"
      R"("trust":{{"approval_state":"candidate","signature_state":"unsigned"}},"concepts":[{}],)"
      R"("relations":[],"metrics":[],"dimensions":[],"units":[],"aliases":[],"mapping_rules":[],)"
      R"("compatibility":{{}}}})",
      pack_id, concepts);
}

// Read once on first call and reused by the hash, validation, diff and resolution cases.
const packs::SemanticPack& pack() {
  static const packs::SemanticPack read = *packs::read_record_json<packs::SemanticPack>(pack_text("p"));
  return read;
}

TEST(Cancellation, EveryLongOperationStopsWhenAsked) {
  const std::string source = model_source();
  // Exported with no scope active so that the CALM import case has large input of its own.
  const std::string calm = interchange::export_calm(model_graph(), {});
  const std::string text = pack_text("p");
  // Policy: for all flows f, f.quantity > 0, which walks every flow of the model graph.
  const auto policy = policy::policy_from_json(
      R"({"id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","name":"p","namespace":"default",)"
      R"("version":{"major":1,"minor":0,"patch":0},"expression":{"Quantifier":{"quantifier":"ForAll",)"
      R"("variable":"f","collection":{"Variable":"flows"},"condition":{"Binary":{"op":"GreaterThan",)"
      R"("left":{"MemberAccess":{"object":"f","member":"quantity"}},"right":{"Literal":0}}}}},)"
      R"("modality":"Obligation","kind":"Constraint","priority":0,"tags":[]})");
  ASSERT_TRUE(policy) << policy.error().message;
  interchange::ProtoProjectionOptions proto_options;
  proto_options.package = "p";
  // Builds a JSON array of kRecords facts {"path":"pN","value":N}, with no comma before the first.
  std::string facts = "[";
  for (int i = 0; i < kRecords; ++i) facts += fmt::format("{}{{\"path\":\"p{}\",\"value\":{}}}", i ? "," : "", i, i);
  facts += "]";

  const struct {
    const char* name;
    std::function<void()> operation;
  } cases[] = {
      {"parse", [&] { (void)parser::parse_source(source); }},
      {"lower", [&] { (void)parser::lower(model_ast()); }},
      {"syntax-tree JSON", [&] { (void)parser::ast_to_json(model_ast()); }},
      {"format", [&] { (void)formatter::format_source(source, {}); }},
      {"CALM export", [&] { (void)interchange::export_calm(model_graph(), {}); }},
      {"CALM import", [&] { (void)interchange::import_calm(calm); }},
      {"proto3 export", [&] { (void)interchange::export_protobuf(model_graph(), proto_options); }},
      {"policy evaluation", [&] { (void)policy::evaluate_policy(*policy, model_graph()); }},
      {"pack reading", [&] { (void)packs::read_record_json<packs::SemanticPack>(text); }},
      {"pack hash", [&] { (void)packs::compute_pack_hash(pack()); }},
      {"pack validation", [&] { (void)packs::validate_pack(pack()); }},
      {"pack diff", [&] { (void)packs::diff_packs(pack(), pack()); }},
      {"resolution", [&] { (void)packs::resolve("Name 1", pack(), {}); }},
      {"authority facts", [&] { (void)authority::read_facts(facts); }},
  };
  // Each case runs under its own fresh scope and counter, so one case's calls never leak into
  // another's result.
  for (const auto& each : cases) EXPECT_TRUE(stops(each.operation)) << each.name;
}

TEST(Cancellation, ChecksRunWhileWorkGoesOnAndNothingStopsWithoutAScope) {
  CheckCalls calls;
  {
    // The check answers "go on", so parsing completes while every poll is counted.
    util::CancellationScope scope(count_and_answer, &calls);
    ASSERT_TRUE(parser::parse_source(model_source()));
  }
  // More than ten polls shows that checks happen repeatedly during the work, not only at its
  // start.
  EXPECT_GT(calls.calls, 10);
  const int seen = calls.calls;
  // After the scope ends no check is installed, so this parse must leave the counter unchanged.
  ASSERT_TRUE(parser::parse_source(model_source()));
  EXPECT_EQ(calls.calls, seen);
}

TEST(Cancellation, ANullCheckMakesTheInnerWorkUninterruptibleAndScopesRestoreTheOuterCheck) {
  CheckCalls calls{.stop = true};
  // The outer check would stop any operation at its first poll.
  util::CancellationScope outer(count_and_answer, &calls);
  {
    // A scope with a null check masks the outer one, so the parse below must run to completion.
    util::CancellationScope uninterruptible(nullptr, nullptr);
    EXPECT_TRUE(parser::parse_source(model_source()));
  }
  // Zero calls shows that the inner scope kept the parse from reaching the outer check at all.
  EXPECT_EQ(calls.calls, 0);
  // Once the inner scope is gone the outer check is active again and answers "stop".
  EXPECT_THROW(util::check_cancellation(), util::OperationCancelled);
}

}  // namespace
}  // namespace kiv
