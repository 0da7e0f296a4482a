// CALM import: reading rules, the passes over nodes and relationships, every failure
// text, and the round trip through the export.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "graph/graph.h"
#include "graph/units/unit_registry.h"
#include "interchange/calm_export.h"
#include "interchange/calm_import.h"
#include "interchange/policy_expression_text.h"
#include "policy/render.h"
#include "util/json.h"

namespace kiv::interchange {
namespace {

using graph::ConceptId;
using graph::Entity;
using graph::Graph;
using graph::Resource;
using policy::BinaryOp;
using policy::Expression;
using util::Decimal;
using util::Json;

// Fixed ids used as the unique-ids of nodes A, B and Cash in document_with. Relationships and
// instance metadata refer to nodes through these, while the imported concepts get ids of their own
// from namespace and name.
const std::string kEntityA = "11111111-1111-4111-8111-111111111111";
const std::string kEntityB = "22222222-2222-4222-8222-222222222222";
const std::string kResource = "33333333-3333-4333-8333-333333333333";

// A document with two entities and one resource; `nodes` and `relationships` are
// appended to the arrays.
std::string document_with(const std::string& nodes, const std::string& relationships = "") {
  // The text is joined without escaping, so every argument has to be a valid JSON fragment. A has
  // no namespace and imports into default, B sits in geo, and Cash carries unit USD, so each
  // document starts with two entities and one resource.
  std::string text = R"({"metadata": {"kiv:exported": true, "kiv:version": "0.11.0"}, "nodes": [
      {"unique-id": ")" +
                     kEntityA + R"(", "node-type": "actor", "name": "A"},
      {"unique-id": ")" +
                     kEntityB + R"(", "node-type": "location", "name": "B", "namespace": "geo"},
      {"unique-id": ")" +
                     kResource + R"(", "node-type": "resource", "name": "Cash",
       "metadata": {"kiv:unit": "USD"}})";
  // The comma is added only for a non-empty list, which keeps the nodes array valid JSON.
  if (!nodes.empty()) text += ", " + nodes;
  // Relationships are pasted into the array as given, and callers join several of them with commas
  // themselves.
  text += "], \"relationships\": [" + relationships + "]}";
  return text;
}

std::string policy_node(const std::string& metadata) {
  // Every policy node has unique-id p and name P in namespace default, so two of them collide on
  // the same concept id.
  return R"({"unique-id": "p", "node-type": "constraint", "name": "P", "metadata": )" + metadata + "}";
}

std::string relationship(const std::string& type, const std::string& parties) {
  // The type is inserted raw, so callers pass a quoted string such as "association" or a flow
  // object. Every relationship shares unique-id r, and the import accepts that.
  return R"({"unique-id": "r", "relationship-type": )" + type + R"(, "parties": )" + parties + "}";
}

std::string ends(const std::string& source, const std::string& destination) {
  // Builds source and destination parties; tests write the other readable shape, owner and owned,
  // inline.
  return R"({"source": ")" + source + R"(", "destination": ")" + destination + R"("})";
}

std::string flow_type(const std::string& resource, const std::string& quantity) {
  // The quantity is written as a JSON string, because a number there makes the relationship type
  // unreadable.
  return R"({"flow": {"resource": ")" + resource + R"(", "quantity": ")" + quantity + R"("}})";
}

Graph imported(const std::string& text) {
  auto graph = import_calm(text);
  // An import failure is recorded with its message, and an empty graph is returned so the test can
  // go on.
  EXPECT_TRUE(graph.has_value()) << (graph ? "" : graph.error().message);
  return graph ? std::move(*graph) : Graph();
}

TEST(CalmImportNodes, EntitiesResourcesAndNamespaces) {
  // Node C gives namespace null, which falls back to default, and puts its attributes under
  // kiv:attributes; the other metadata key is dropped.
  Graph graph = imported(document_with(
      R"({"unique-id": "x", "node-type": "actor", "name": "C", "namespace": null,
          "metadata": {"kiv:attributes": {"tier": 2, "tags": ["a"]}, "other": 1}})"));
  ASSERT_EQ(graph.entity_count(), 3u);
  const Entity& b = graph.all_entities()[1];
  EXPECT_EQ(b.name, "B");
  EXPECT_EQ(b.namespace_name, "geo");
  // Entity ids come from namespace and name, not from the document's unique-id.
  EXPECT_EQ(b.id, graph::concept_id("geo", "B"));
  const Entity& c = graph.all_entities()[2];
  EXPECT_EQ(c.namespace_name, "default");
  // Nested attribute values, arrays included, are kept as JSON.
  EXPECT_TRUE(util::json_equal(Json(c.attributes), Json::parse(R"({"tier": 2, "tags": ["a"]})")));
  ASSERT_EQ(graph.resource_count(), 1u);
  // The resource unit takes its symbol from kiv:unit.
  EXPECT_EQ(graph.all_resources()[0].unit.symbol, "USD");
}

TEST(CalmImportNodes, ResourceUnitDefaultsToUnits) {
  Graph graph = imported(document_with(
      R"({"unique-id": "u", "node-type": "resource", "name": "Crates", "metadata": {"kiv:unit": 5}},
         {"unique-id": "k", "node-type": "resource", "name": "Steel", "metadata": {"kiv:unit": "kg"}})"));
  // Index 0 is Cash from document_with. A non-string kiv:unit falls back to a unit with symbol
  // units and a factor of one.
  EXPECT_EQ(graph.all_resources()[1].unit.symbol, "units");
  EXPECT_EQ(graph.all_resources()[1].unit.base_factor, Decimal::from_int(1));
  // A registered unit comes back whole.
  EXPECT_EQ(graph.all_resources()[2].unit.name, "kilogram");
}

TEST(CalmImportNodes, PolicyFieldsFromMetadata) {
  // The expression text uses = for equality and lower-case and and not. Rendering shows the parsed
  // tree with ==, 1.0 and upper-case operators.
  Graph graph = imported(document_with(policy_node(
      R"({"kiv:primitive": "Policy", "kiv:expression": "(a = 1) and not b", "kiv:priority": -7,
          "kiv:modality": "Permission", "kiv:kind": "Derivation"})")));
  ASSERT_EQ(graph.policy_count(), 1u);
  const policy::Policy& policy = graph.all_policies()[0];
  // The policy id derives from namespace default and name P, not from unique-id p.
  EXPECT_EQ(policy.id, graph::concept_id("default", "P"));
  EXPECT_EQ(policy::render(policy.expression), "((a == 1.0) AND NOT b)");
  // The priority, modality and kind are taken from metadata when they hold valid values.
  EXPECT_EQ(policy.priority, -7);
  EXPECT_EQ(policy.modality, policy::Modality::Permission);
  EXPECT_EQ(policy.kind, policy::PolicyKind::Derivation);
}

struct DefaultsCase {
  std::string label;
  // Metadata keys appended after kiv:expression, each written with its leading comma.
  std::string extra_metadata;
};

class CalmImportPolicyDefaults : public testing::TestWithParam<DefaultsCase> {};

TEST_P(CalmImportPolicyDefaults, OtherValuesLeaveTheDefaults) {
  // Each case adds one value that must be ignored, which leaves the priority, modality and kind at
  // the defaults checked below.
  Graph graph =
      imported(document_with(policy_node(R"({"kiv:expression": "x")" + GetParam().extra_metadata + "}")));
  ASSERT_EQ(graph.policy_count(), 1u);
  const policy::Policy& policy = graph.all_policies()[0];
  EXPECT_EQ(policy.priority, 0);
  EXPECT_EQ(policy.modality, policy::Modality::Obligation);
  EXPECT_EQ(policy.kind, policy::PolicyKind::Constraint);
}

// Priority is taken only as an integer within signed 32 bits: 2147483648 is one past the maximum
// and -2147483649 one below the minimum. The text 5 and the float 5.0 are not integers. Modality
// and kind names are case-sensitive. A non-string primitive still yields a policy.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalmImportPolicyDefaults,
    testing::Values(DefaultsCase{"NothingGiven", ""},
                    DefaultsCase{"PriorityBeyond32Bits", R"(, "kiv:priority": 2147483648)"},
                    DefaultsCase{"PriorityBelow32Bits", R"(, "kiv:priority": -2147483649)"},
                    DefaultsCase{"PriorityAsText", R"(, "kiv:priority": "5")"},
                    DefaultsCase{"PriorityAsFloat", R"(, "kiv:priority": 5.0)"},
                    DefaultsCase{"UnknownModalityAndKind",
                                 R"(, "kiv:modality": "obligation", "kiv:kind": 1)"},
                    DefaultsCase{"NonStringPrimitive", R"(, "kiv:primitive": 7)"}),
    [](const auto& info) { return info.param.label; });

TEST(CalmImportNodes, SkippedNodes) {
  // Metric nodes and constraints with an unknown primitive are skipped without error, even though
  // neither carries kiv:expression, so none of the three collections grows.
  Graph graph = imported(document_with(
      R"({"unique-id": "m", "node-type": "constraint", "name": "M", "metadata": {"kiv:primitive": "Metric"}},
         {"unique-id": "r", "node-type": "constraint", "name": "R", "metadata": {"kiv:primitive": "Rule"}})"));
  EXPECT_EQ(graph.policy_count(), 0u);
  EXPECT_EQ(graph.metric_count(), 0u);
  EXPECT_EQ(graph.pattern_count(), 0u);
}

TEST(CalmImportNodes, PatternsAndInstances) {
  // The instance refers to A and Cash by their document unique-ids and takes its namespace from
  // its own node.
  Graph graph = imported(document_with(
      R"({"unique-id": "i", "node-type": "instance", "name": "Instance of x", "namespace": "geo",
          "metadata": {"kiv:entity_id": ")" +
      kEntityA + R"(", "kiv:resource_id": ")" + kResource + R"(", "kiv:attributes": {"lot": 4}}},
         {"unique-id": "s", "node-type": "constraint", "name": "Sku",
          "metadata": {"kiv:primitive": "Pattern", "kiv:regex": "^[0-9]+$"}})"));
  ASSERT_EQ(graph.pattern_count(), 1u);
  // The pattern regex is compiled from kiv:regex and can be matched.
  EXPECT_TRUE(graph.all_patterns()[0].matches("123"));
  ASSERT_EQ(graph.instance_count(), 1u);
  const graph::ResourceInstance& instance = graph.all_instances()[0];
  // The references resolve to the imported concepts: entity A is the first entity, and Cash is the
  // only resource.
  EXPECT_EQ(instance.entity_id, graph.all_entities()[0].id);
  EXPECT_EQ(instance.resource_id, graph.all_resources()[0].id);
  EXPECT_EQ(instance.namespace_name, "geo");
  // The instance gets a new version 4 id rather than reusing unique-id i.
  EXPECT_EQ(instance.id.version(), 4);
  EXPECT_TRUE(util::json_equal(Json(instance.attributes), Json{{"lot", 4}}));
}

TEST(CalmImportNodes, InstanceBeforeItsEntityStillImports) {
  // The instance comes before its entity and resource in the nodes array, kiv:exported is false
  // with an arbitrary version, and relationships come before nodes. The instance still resolves,
  // so references are looked up after all nodes are read.
  const std::string text = R"({"metadata": {"kiv:exported": false, "kiv:version": "x"}, "relationships": [],
      "nodes": [
        {"unique-id": "i", "node-type": "instance", "name": "I",
         "metadata": {"kiv:entity_id": "e", "kiv:resource_id": "r"}},
        {"unique-id": "e", "node-type": "actor", "name": "E"},
        {"unique-id": "r", "node-type": "resource", "name": "R"}]})";
  EXPECT_EQ(imported(text).instance_count(), 1u);
}

TEST(CalmImportRelationships, FlowsAndAssociations) {
  // Four relationships: a flow, an association between A and B, a uses relationship to an unknown
  // id, and a uses relationship with owner and owned parties. Only the flow and the association
  // leave a trace; the uses relationships are not checked and add nothing.
  Graph graph =
      imported(document_with("", relationship(flow_type(kResource, "12.50"), ends(kEntityA, kEntityB)) + "," +
                                     relationship(R"("association")", ends(kEntityA, kEntityB)) + "," +
                                     relationship(R"("uses")", ends(kEntityA, "unknown")) + "," +
                                     relationship(R"("uses")", R"({"owner": "x", "owned": "y"})")));
  ASSERT_EQ(graph.flow_count(), 1u);
  const graph::Flow& flow = graph.all_flows()[0];
  const Entity& a = graph.all_entities()[0];
  const Entity& b = graph.all_entities()[1];
  EXPECT_EQ(flow.from_id, a.id);
  EXPECT_EQ(flow.to_id, b.id);
  // The quantity string keeps its scale, and a flow without a namespace gets default.
  EXPECT_EQ(flow.quantity.to_string(), "12.50");
  EXPECT_EQ(flow.namespace_name, "default");
  // The association is stored in the source entity's associations attribute and targets B's
  // concept id rather than its document unique-id.
  EXPECT_TRUE(
      util::json_equal(*graph::find_attribute(a.attributes, "associations"),
                       Json::parse(R"([{"target": ")" + b.id.to_string() + R"(", "type": "association"}])")));
}

TEST(CalmImportRelationships, AssociationAlreadyInAttributesIsNotAddedAgain) {
  // B's concept id, which the held entry already targets.
  const std::string target = graph::concept_id("geo", "B").to_string();
  const std::string held = R"({"target": ")" + target + R"(", "type": "association"})";
  // A's attributes already hold the same association twice. The a-to-b relationship would add that
  // same entry, and the b-to-a relationship adds a new entry to B.
  const std::string text = R"({"metadata": {"kiv:exported": true, "kiv:version": "v"}, "nodes": [
      {"unique-id": "a", "node-type": "actor", "name": "A",
       "metadata": {"kiv:attributes": {"associations": [)" +
                           held + "," + held + R"(]}}},
      {"unique-id": "b", "node-type": "actor", "name": "B", "namespace": "geo"}],
      "relationships": [)" +
                           relationship(R"("association")", ends("a", "b")) + "," +
                           relationship(R"("association")", ends("b", "a")) + "]}";
  Graph graph = imported(text);
  // The duplicate that the attribute held on purpose survives; nothing is appended to it.
  EXPECT_EQ(graph::find_attribute(graph.all_entities()[0].attributes, "associations")->size(), 2u);
  // B had no associations, so the reverse relationship creates a list with one entry.
  EXPECT_EQ(graph::find_attribute(graph.all_entities()[1].attributes, "associations")->size(), 1u);
}

// One failing document: the expected message, whether only its beginning is compared, and the
// error kind, which defaults to Import.
struct FailureCase {
  std::string label;
  std::string text;
  std::string message;  // the whole text, or its beginning when `prefix_only`
  bool prefix_only = false;
  CalmImportError::Kind kind = CalmImportError::Kind::Import;
};

class CalmImportFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(CalmImportFailures, ReportTheFirstProblem) {
  // Import stops at the first problem, whose kind and message are checked. Only a prefix is
  // compared where the rest of the message depends on parser positions or library text.
  auto graph = import_calm(GetParam().text);
  ASSERT_FALSE(graph.has_value());
  EXPECT_EQ(graph.error().kind, GetParam().kind);
  if (GetParam().prefix_only) {
    EXPECT_EQ(graph.error().message.substr(0, GetParam().message.size()), GetParam().message)
        << graph.error().message;
  } else {
    EXPECT_EQ(graph.error().message, GetParam().message);
  }
}

// A valid metadata object, used where a document needs to fail somewhere else.
const std::string kMetadata = R"("metadata": {"kiv:exported": true, "kiv:version": "v"})";

std::string deep_metadata(size_t depth) {
  // Nests depth empty arrays inside kiv:attributes; 130 levels is past the reader's nesting limit
  // and fails as InvalidJson.
  return document_with(
      R"({"unique-id": "d", "node-type": "actor", "name": "D", "metadata": {"kiv:attributes": )" +
      std::string(depth, '[') + std::string(depth, ']') + "}}");
}

// Bad JSON and excess nesting have kind InvalidJson; structural errors have kind Import and start
// with Failed to parse CALM model. The cases show that relationships and kiv:exported are
// required, duplicate keys are refused, node-type is a closed set, and metadata must be an object.
// A relationship type must be a string or a flow object with a string quantity, and parties need
// both source and destination or the owner shape.
INSTANTIATE_TEST_SUITE_P(
    Reading, CalmImportFailures,
    testing::Values(
        FailureCase{"NotJson", "not json", "expected ident at line 1 column 2", true,
                    CalmImportError::Kind::InvalidJson},
        FailureCase{"TooDeep", deep_metadata(130), "recursion limit exceeded", true,
                    CalmImportError::Kind::InvalidJson},
        FailureCase{"RootNotObject", "[1]", "Failed to parse CALM model: invalid type: integer `1`", true},
        FailureCase{"MissingRelationships", "{" + kMetadata + R"(, "nodes": []})",
                    "Failed to parse CALM model: missing field `relationships` at line 1 column", true},
        FailureCase{"MissingExported",
                    R"({"metadata": {"kiv:version": "v"}, "nodes": [], "relationships": []})",
                    "Failed to parse CALM model: missing field `kiv:exported`", true},
        FailureCase{"DuplicateNodeField", "{" + kMetadata + R"(, "relationships": [], "nodes": [
                        {"unique-id": "a", "node-type": "actor", "name": "A", "name": "B"}]})",
                    "Failed to parse CALM model: duplicate field `name`", true},
        FailureCase{
            "UnknownNodeType", "{" + kMetadata + R"(, "relationships": [], "nodes": [
                        {"unique-id": "a", "node-type": "robot", "name": "A"}]})",
            "Failed to parse CALM model: unknown variant `robot`, expected one of `actor`, `location`, "
            "`resource`, `instance`, `constraint`",
            true},
        FailureCase{"MetadataNotAMap", "{" + kMetadata + R"(, "relationships": [], "nodes": [
                        {"unique-id": "a", "node-type": "actor", "name": "A", "metadata": [1]}]})",
                    "Failed to parse CALM model: invalid type: sequence, expected a map", true},
        FailureCase{
            "RelationshipTypeOfNeitherShape", document_with("", relationship("5", ends("a", "b"))),
            "Failed to parse CALM model: data did not match any variant of untagged enum RelationshipType",
            true},
        FailureCase{
            "FlowQuantityAsNumber",
            document_with("", relationship(R"({"flow": {"resource": "r", "quantity": 5}})", ends("a", "b"))),
            "Failed to parse CALM model: data did not match any variant of untagged enum RelationshipType",
            true},
        FailureCase{"PartiesOfNeitherShape", document_with("", relationship(R"("x")", R"({"source": "a"})")),
                    "Failed to parse CALM model: data did not match any variant of untagged enum Parties",
                    true}),
    [](const auto& info) { return info.param.label; });

// Node errors have exact texts apart from regex and grammar details. A Pattern needs a string
// regex that compiles. A constraint with no other primitive needs an expression that parses whole.
// Two nodes whose namespace and name give the same id collide. An instance needs entity and
// resource ids that resolve, and its entity id must name an entity node; a missing entity id is
// reported before a missing resource id.
INSTANTIATE_TEST_SUITE_P(
    Nodes, CalmImportFailures,
    testing::Values(
        FailureCase{"PatternWithoutRegex",
                    document_with(policy_node(R"({"kiv:primitive": "Pattern", "kiv:regex": 1})")),
                    "Missing kiv:regex for Pattern node"},
        FailureCase{"PatternWithBadRegex",
                    document_with(policy_node(R"({"kiv:primitive": "Pattern", "kiv:regex": "("})")),
                    "Invalid pattern regex: Invalid regex for pattern 'P': ", true},
        FailureCase{"ConstraintWithoutExpression", document_with(policy_node("{}")),
                    "Missing kiv:expression for constraint node"},
        FailureCase{
            "ExpressionTheGrammarRejects", document_with(policy_node(R"({"kiv:expression": "(a"})")),
            "Failed to parse policy expression: Grammar error: Parse error: Syntax error at 1:", true},
        FailureCase{"ExpressionWithTrailingText",
                    document_with(policy_node(R"({"kiv:expression": "a = 1 b  "})")),
                    "Failed to parse policy expression: Grammar error: Trailing input after expression: 'b'"},
        FailureCase{"DuplicateEntity",
                    document_with(R"({"unique-id": "again", "node-type": "actor", "name": "A"})"),
                    "Entity with ID " + graph::concept_id("default", "A").to_string() + " already exists"},
        FailureCase{"DuplicatePolicy",
                    document_with(policy_node(R"({"kiv:expression": "x"})") + "," +
                                  policy_node(R"({"kiv:expression": "y"})")),
                    "Policy with ID " + graph::concept_id("default", "P").to_string() + " already exists"},
        FailureCase{"InstanceWithoutEntity",
                    document_with(R"({"unique-id": "i", "node-type": "instance", "name": "I"})"),
                    "Missing kiv:entity_id in instance metadata"},
        FailureCase{"InstanceWithoutResource",
                    document_with(R"({"unique-id": "i", "node-type": "instance", "name": "I",
                                      "metadata": {"kiv:entity_id": "e"}})"),
                    "Missing kiv:resource_id in instance metadata"},
        FailureCase{"InstanceOfUnknownEntity",
                    document_with(R"({"unique-id": "i", "node-type": "instance", "name": "I",
                                      "metadata": {"kiv:entity_id": "e", "kiv:resource_id": ")" +
                                  kResource + R"("}})"),
                    "Unknown entity ID: e"},
        FailureCase{"InstanceOfUnknownResource",
                    document_with(R"({"unique-id": "i", "node-type": "instance", "name": "I",
                                      "metadata": {"kiv:entity_id": ")" +
                                  kEntityA + R"(", "kiv:resource_id": "r"}})"),
                    "Unknown resource ID: r"},
        FailureCase{"InstanceOnAResourceNode",
                    document_with(R"({"unique-id": "i", "node-type": "instance", "name": "I",
                                      "metadata": {"kiv:entity_id": ")" +
                                  kResource + R"(", "kiv:resource_id": ")" + kResource + R"("}})"),
                    "Entity not found"}),
    [](const auto& info) { return info.param.label; });

// Ownership is refused outright. Associations and flows need source and destination parties naming
// known nodes, and both ends must be entities rather than resources. A flow's resource must also
// be known, and its quantity must be a plain decimal, so 1e3 is refused.
INSTANTIATE_TEST_SUITE_P(
    Relationships, CalmImportFailures,
    testing::Values(
        FailureCase{"Ownership", document_with("", relationship(R"("ownership")", ends(kEntityA, kEntityB))),
                    "Ownership relationships should be modeled as Instances, not Simple relationships"},
        FailureCase{"AssociationWithOwnerParties",
                    document_with("", relationship(R"("association")", R"({"owner": "a", "owned": "b"})")),
                    "Association relationship must have source/destination parties"},
        FailureCase{"AssociationFromUnknown",
                    document_with("", relationship(R"("association")", ends("nobody", kEntityB))),
                    "Unknown source ID: nobody"},
        FailureCase{"AssociationToUnknown",
                    document_with("", relationship(R"("association")", ends(kEntityA, "nobody"))),
                    "Unknown destination ID: nobody"},
        FailureCase{"AssociationToAResource",
                    document_with("", relationship(R"("association")", ends(kEntityA, kResource))),
                    "Destination entity not found"},
        FailureCase{
            "FlowWithOwnerParties",
            document_with("", relationship(flow_type(kResource, "1"), R"({"owner": "a", "owned": "b"})")),
            "Flow relationship must have source/destination parties"},
        FailureCase{"FlowFromUnknown",
                    document_with("", relationship(flow_type(kResource, "1"), ends("nobody", kEntityB))),
                    "Unknown source ID: nobody"},
        FailureCase{"FlowToUnknown",
                    document_with("", relationship(flow_type(kResource, "1"), ends(kEntityA, "nobody"))),
                    "Unknown destination ID: nobody"},
        FailureCase{"FlowOfUnknownResource",
                    document_with("", relationship(flow_type("nothing", "1"), ends(kEntityA, kEntityB))),
                    "Unknown resource ID: nothing"},
        FailureCase{"FlowWithBadQuantity",
                    document_with("", relationship(flow_type(kResource, "1e3"), ends(kEntityA, kEntityB))),
                    "Invalid quantity '1e3': ", true},
        FailureCase{"FlowBetweenResources",
                    document_with("", relationship(flow_type(kResource, "1"), ends(kResource, kEntityB))),
                    "Source entity not found"}),
    [](const auto& info) { return info.param.label; });

TEST(CalmImportReading, VersionIsOptionalAndUnknownKeysAreIgnored) {
  // Unknown keys in metadata, nodes and the document root are ignored, a null timestamp is
  // accepted, and the root version key may be absent.
  const std::string text = R"({"metadata": {"kiv:exported": true, "kiv:version": "v", "kiv:timestamp": null,
      "extra": 1}, "nodes": [{"unique-id": "a", "node-type": "actor", "name": "A", "size": 3}],
      "relationships": [], "comment": "ignored"})";
  EXPECT_EQ(imported(text).entity_count(), 1u);
}

TEST(CalmImportReading, LargeDocumentImportsEveryNode) {
  std::string nodes;
  // 20000 actors with distinct names, so their concept ids differ; together with A and B that
  // makes 20002 entities, with the resource not counted.
  for (int i = 0; i < 20000; ++i) {
    if (i > 0) nodes += ',';
    nodes += R"({"unique-id": "n)" + std::to_string(i) + R"(", "node-type": "actor", "name": "E)" +
             std::to_string(i) + "\"}";
  }
  EXPECT_EQ(imported(document_with(nodes)).entity_count(), 20002u);
}

struct ExpressionCase {
  std::string label;
  std::string text;
  std::string message;  // empty: it parses
};

class PolicyExpressionText : public testing::TestWithParam<ExpressionCase> {};

TEST_P(PolicyExpressionText, ParsesOnlyOneWholeExpression) {
  // The parser must consume the whole text apart from trailing whitespace, and leading whitespace
  // is a syntax error at 1:1.
  auto expression = parse_policy_expression(GetParam().text);
  if (GetParam().message.empty()) {
    EXPECT_TRUE(expression.has_value()) << expression.error().to_string();
  } else {
    ASSERT_FALSE(expression.has_value());
    EXPECT_EQ(expression.error().to_string().substr(0, GetParam().message.size()), GetParam().message)
        << expression.error().to_string();
  }
}

// A trailing word or a stray parenthesis is reported as the first leftover token, and 5000 nested
// parentheses come back as a syntax error.
INSTANTIATE_TEST_SUITE_P(
    Cases, PolicyExpressionText,
    testing::Values(ExpressionCase{"Plain", "a = 1", ""},
                    ExpressionCase{"TrailingWhiteSpace", "a = 1 \n\t", ""},
                    ExpressionCase{"Empty", "", "Grammar error: Parse error: Syntax error at 1:1: "},
                    ExpressionCase{"LeadingSpace", " a", "Grammar error: Parse error: Syntax error at 1:1: "},
                    ExpressionCase{"TrailingWord", "a = 1 extra",
                                   "Grammar error: Trailing input after expression: 'extra'"},
                    ExpressionCase{"TrailingParenthesis", "(a))",
                                   "Grammar error: Trailing input after expression: ')'"},
                    ExpressionCase{"DeepNesting", std::string(5000, '(') + "a" + std::string(5000, ')'),
                                   "Grammar error: Parse error: Syntax error at 1:"}),
    [](const auto& info) { return info.param.label; });

// --- Round trip -----------------------------------------------------------------------

graph::Unit unit_of(std::string_view symbol) {
  // Reads the global unit registry. The result is dereferenced, so the symbol must be registered,
  // as kg and crates are here.
  return *graph::UnitRegistry::global().read(
      [&](const graph::UnitTable& table) { return table.unit_from_symbol(symbol); });
}

Graph sample_graph() {
  // Covers what export writes and import reads back: attributes with nested arrays and null, two
  // associations of different types, a namespaced resource with attributes, and a negative flow
  // quantity. It also holds an instance, a pattern, a policy with a quantity literal, Not,
  // Contains and an Exists quantifier, and a metric that import drops.
  Graph graph;
  Entity plant = Entity::make("Plant", "factory");
  plant.attributes["capacity"] = 12.5;
  plant.attributes["labels"] = Json::parse(R"(["a", {"b": null}])");
  Entity store = Entity::make("Store");
  EXPECT_TRUE(graph.add_entity(plant));
  EXPECT_TRUE(graph.add_entity(store));
  // Associations are kept in the plant's attributes, so they travel back inside its
  // kiv:attributes.
  EXPECT_TRUE(graph.add_association(plant.id, store.id, "association"));
  EXPECT_TRUE(graph.add_association(plant.id, store.id, "supplies"));
  Resource steel = Resource::make("Steel", unit_of("kg"), "factory");
  steel.attributes["grade"] = "S235";
  Resource crates = Resource::make("Crates", unit_of("crates"));
  EXPECT_TRUE(graph.add_resource(steel));
  EXPECT_TRUE(graph.add_resource(crates));
  EXPECT_TRUE(graph.add_flow(graph::Flow::make(steel.id, plant.id, store.id, *Decimal::parse("10.50"))));
  EXPECT_TRUE(graph.add_flow(graph::Flow::make(crates.id, store.id, plant.id, *Decimal::parse("-3"))));
  auto stock = graph::ResourceInstance::make(steel.id, store.id, "factory");
  stock.attributes["lot"] = 7;
  EXPECT_TRUE(graph.add_instance(stock));
  EXPECT_TRUE(graph.add_pattern(*graph::Pattern::make("Sku", "factory", "^SKU-[0-9]+$")));
  Expression condition = Expression::binary(
      BinaryOp::And,
      Expression::binary(BinaryOp::GreaterThanOrEqual, Expression::member_access("f", "quantity"),
                         Expression::quantity_literal(*Decimal::parse("10.50"), "kg")),
      Expression::unary(policy::UnaryOp::Not,
                        Expression::binary(BinaryOp::Contains, Expression::member_access("f", "tag"),
                                           Expression::literal(Json("x")))));
  policy::Policy rule =
      policy::Policy::make("MinQty", "factory",
                           Expression::quantifier(policy::Quantifier::Exists, "f",
                                                  Expression::variable("flows"), std::move(condition)));
  rule.priority = 9;
  rule.modality = policy::Modality::Prohibition;
  rule.kind = policy::PolicyKind::Obligation;
  EXPECT_TRUE(graph.add_policy(rule));
  EXPECT_TRUE(graph.add_metric(graph::Metric::make("Skipped", "default", Expression::variable("x"))));
  return graph;
}

Graph round_trip(const Graph& graph) {
  // Default options write no timestamp.
  CalmExportOptions options;
  return imported(export_calm(graph, options));
}

TEST(CalmImportRoundTrip, ExportedGraphComesBack) {
  const Graph original = sample_graph();
  const Graph copy = round_trip(original);
  ASSERT_EQ(copy.entity_count(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Entity& a = original.all_entities()[i];
    const Entity& b = copy.all_entities()[i];
    // Entity ids match, since import derives them from namespace and name.
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.namespace_name, b.namespace_name);
    EXPECT_TRUE(util::json_equal(Json(a.attributes), Json(b.attributes)))
        << util::write_json_compact(Json(b.attributes));
  }
  ASSERT_EQ(copy.resource_count(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(original.all_resources()[i].id, copy.all_resources()[i].id);
    EXPECT_EQ(original.all_resources()[i].unit, copy.all_resources()[i].unit);
    EXPECT_TRUE(util::json_equal(Json(original.all_resources()[i].attributes),
                                 Json(copy.all_resources()[i].attributes)));
  }
  ASSERT_EQ(copy.flow_count(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const graph::Flow& a = original.all_flows()[i];
    const graph::Flow& b = copy.all_flows()[i];
    // Flow ids are new after import, while the resource, both ends and the quantity, scale
    // included, come back unchanged.
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.resource_id, b.resource_id);
    EXPECT_EQ(a.from_id, b.from_id);
    EXPECT_EQ(a.to_id, b.to_id);
    EXPECT_TRUE(a.quantity.identical(b.quantity));
  }
  ASSERT_EQ(copy.instance_count(), 1u);
  EXPECT_EQ(copy.all_instances()[0].entity_id, original.all_instances()[0].entity_id);
  // The instance keeps its namespace, but its id is new, so only its entity is compared.
  EXPECT_EQ(copy.all_instances()[0].namespace_name, "factory");
  ASSERT_EQ(copy.pattern_count(), 1u);
  EXPECT_EQ(copy.all_patterns()[0].id, original.all_patterns()[0].id);
  EXPECT_EQ(copy.all_patterns()[0].regex, original.all_patterns()[0].regex);
  ASSERT_EQ(copy.policy_count(), 1u);
  const policy::Policy& a = original.all_policies()[0];
  const policy::Policy& b = copy.all_policies()[0];
  EXPECT_EQ(a.id, b.id);
  // The policy expression comes back as the same tree after being rendered to text and parsed
  // again.
  EXPECT_EQ(a.expression, b.expression) << policy::render(b.expression);
  EXPECT_EQ(a.priority, b.priority);
  EXPECT_EQ(a.modality, b.modality);
  EXPECT_EQ(a.kind, b.kind);
  // Metrics are exported but not imported.
  EXPECT_EQ(copy.metric_count(), 0u);
}

TEST(CalmImportRoundTrip, RepeatedCyclesLeaveAssociationsUnchanged) {
  const Graph original = sample_graph();
  // The associations after three round trips must equal the original list, so no cycle appends
  // duplicates.
  const Json expected = *graph::find_attribute(original.all_entities()[0].attributes, "associations");
  Graph graph = round_trip(original);
  graph = round_trip(graph);
  graph = round_trip(graph);
  EXPECT_TRUE(
      util::json_equal(*graph::find_attribute(graph.all_entities()[0].attributes, "associations"), expected));
  // The documents stop changing too: apart from resource instances (random ids) and
  // metrics (not restored), every export of the cycle equals the first.
  CalmExportOptions options;
  // Exports a graph and drops its Instance and Metric nodes; relationships stay, since flow ids
  // depend only on the resource and both ends.
  auto nodes_without_instances = [&](const Graph& g) {
    Json document = *util::parse_json(export_calm(g, options));
    Json kept = Json::array();
    for (Json& node : document["nodes"]) {
      const Json& primitive = node["metadata"]["kiv:primitive"];
      if (primitive != "Instance" && primitive != "Metric") kept.push_back(node);
    }
    document["nodes"] = kept;
    return document;
  };
  // One more cycle changes nothing, and the result also equals the export of the original graph.
  EXPECT_TRUE(util::json_equal(nodes_without_instances(graph), nodes_without_instances(round_trip(graph))));
  EXPECT_TRUE(util::json_equal(nodes_without_instances(graph), nodes_without_instances(original)));
}

}  // namespace
}  // namespace kiv::interchange
