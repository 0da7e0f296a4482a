// CALM export: document layout, node order and metadata, steering by the CALM mapping
// and projection, relationships, and the export time.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "graph/graph.h"
#include "interchange/calm_export.h"
#include "interchange/export_time.h"
#include "util/json.h"

namespace kiv::interchange {
namespace {

using graph::Dimension;
using graph::Entity;
using graph::Graph;
using graph::Mapping;
using graph::MappingRule;
using graph::Projection;
using graph::ProjectionOverride;
using graph::Resource;
using graph::TargetFormat;
using graph::Unit;
using policy::BinaryOp;
using policy::Expression;
using util::Decimal;
using util::Json;

// Kilogram unit of mass with a factor of one; resource nodes export only its symbol, as
// "kiv:unit": "kg".
Unit kilogram() {
  return Unit{"kg", "kilogram", Dimension(Dimension::Kind::Mass), Decimal::from_int(1), "kg"};
}

// Pins the export time to a default-constructed timestamp, which renders as
// 1970-01-01T00:00:00+00:00, so the exported text is the same on every run and can be compared
// whole.
CalmExportOptions at_epoch() {
  CalmExportOptions options;
  options.timestamp = util::Timestamp();
  return options;
}

// Exports and parses the document back. A failed parse is recorded by the expectation, and an
// empty Json is returned so the caller still receives a value.
Json exported(const Graph& graph, const CalmExportOptions& options = at_epoch()) {
  auto document = util::parse_json(export_calm(graph, options));
  EXPECT_TRUE(document.has_value());
  return document.value_or(Json());
}

// Builds f.quantity >= 10 with a double literal, which the policy text shows as 10.0 inside the
// doubled parentheses of the policy node checked below.
Expression quantity_at_least_10() {
  return Expression::binary(BinaryOp::GreaterThanOrEqual, Expression::member_access("f", "quantity"),
                            Expression::literal(Json(10.0)));
}

// The whole text is fixed: two-space indentation, keys in alphabetical order at every level, empty
// arrays written as [], and no trailing newline.
TEST(CalmExportDocument, EmptyGraphIsExactText) {
  EXPECT_EQ(export_calm(Graph(), at_epoch()),
            "{\n"
            "  \"metadata\": {\n"
            "    \"kiv:exported\": true,\n"
            "    \"kiv:timestamp\": \"1970-01-01T00:00:00+00:00\",\n"
            "    \"kiv:version\": \"0.11.0\"\n"
            "  },\n"
            "  \"nodes\": [],\n"
            "  \"relationships\": [],\n"
            "  \"version\": \"2.0\"\n"
            "}");
}

TEST(CalmExportDocument, TimestampIsOmittedWhenAbsent) {
  // Default options carry no timestamp, so the key is left out of metadata while kiv:exported is
  // still written as true.
  const Json document = exported(Graph(), CalmExportOptions{});
  EXPECT_FALSE(document["metadata"].contains("kiv:timestamp"));
  EXPECT_EQ(document["metadata"]["kiv:exported"], true);
}

// The writer streams the document, so nested values must come out as if the whole
// document had been written as one value.
TEST(CalmExportDocument, TextEqualsWritingTheParsedDocument) {
  Graph graph;
  Entity entity = Entity::make("Warehouse", "logistics");
  // Keys out of order, an empty object, an empty array and a string that needs an escaped newline
  // exercise key sorting, empty containers and escaping in the streamed writer.
  entity.attributes["nested"] = Json::parse(R"({"b": [1, {"c": "line\nbreak"}], "a": {}, "e": []})");
  ASSERT_TRUE(graph.add_entity(entity));
  ASSERT_TRUE(graph.add_resource(Resource::make("Pallet", kilogram())));
  const std::string text = export_calm(graph, at_epoch());
  // Re-serialising the parsed text must give the same bytes, so any difference in spacing, key
  // order or escaping between the streamed writer and the whole-document writer fails here.
  EXPECT_EQ(text, util::write_json_pretty(*util::parse_json(text)));
}

// Nodes come out by collection: entities as actors, then resources, then instances, and last the
// constraints, which are the pattern, then the metrics in the order they were added, then the
// policy.
TEST(CalmExportNodes, CollectionsInFixedOrderWithTheirMetadata) {
  Graph graph;
  Entity entity = Entity::make("Warehouse", "logistics");
  entity.attributes["capacity"] = 40;
  ASSERT_TRUE(graph.add_entity(entity));
  Resource pallet = Resource::make("Pallet", kilogram());
  ASSERT_TRUE(graph.add_resource(pallet));
  auto instance = graph::ResourceInstance::make(pallet.id, entity.id);
  instance.attributes["lot"] = "A1";
  ASSERT_TRUE(graph.add_instance(instance));
  ASSERT_TRUE(graph.add_pattern(*graph::Pattern::make("Sku", "default", "^[A-Z]+$")));
  graph::Metric metric = graph::Metric::make("Throughput", "default", Expression::variable("flows"));
  // Only the first component of a duration is exported: {90, 500} becomes kiv:refresh_interval 90.
  metric.refresh_interval = util::Duration{90, 500};
  metric.unit = "kg";
  // Decimals are exported as strings that keep their scale, so 10.50 keeps its trailing zero.
  metric.threshold = *Decimal::parse("10.50");
  metric.severity = graph::MetricSeverity::Critical;
  metric.target = *Decimal::parse("7");
  // A negative duration also exports only its first component: {-3, -200} becomes kiv:window -3.
  metric.window = util::Duration{-3, -200};
  ASSERT_TRUE(graph.add_metric(metric));
  // A metric with none of the optional fields set exports only its primitive, expression and
  // metric type.
  graph::Metric bare = graph::Metric::make("Bare", "default", Expression::variable("x"));
  ASSERT_TRUE(graph.add_metric(bare));
  policy::Policy rule =
      policy::Policy::make("MinQty", "ops",
                           Expression::quantifier(policy::Quantifier::ForAll, "f",
                                                  Expression::variable("flows"), quantity_at_least_10()));
  // Priority, modality and kind are set away from their defaults so that each one has to appear in
  // the metadata; the priority is written as a plain integer.
  rule.priority = -4;
  rule.modality = policy::Modality::Prohibition;
  rule.kind = policy::PolicyKind::Derivation;
  ASSERT_TRUE(graph.add_policy(rule));

  const Json document = exported(graph);
  const Json& nodes = document["nodes"];
  ASSERT_EQ(nodes.size(), 7u);
  std::vector<std::string> order;
  for (const Json& node : nodes)
    order.push_back(node["node-type"].get<std::string>() + ":" + node["name"].get<std::string>());
  // Instances have no name of their own, so the node name is built from the instance id.
  const std::string instance_name = "Instance of " + instance.id.to_string();
  EXPECT_EQ(order, (std::vector<std::string>{
                       "actor:Warehouse", "resource:Pallet", "instance:" + instance_name, "constraint:Sku",
                       "constraint:Throughput", "constraint:Bare", "constraint:MinQty"}));

  // The entity node has exactly these keys: its unique-id is the entity id, and its attributes are
  // nested under kiv:attributes.
  EXPECT_TRUE(util::json_equal(nodes[0], Json::parse(R"({"unique-id": ")" + entity.id.to_string() + R"(",
      "node-type": "actor", "name": "Warehouse", "namespace": "logistics",
      "metadata": {"kiv:primitive": "Entity", "kiv:attributes": {"capacity": 40}}})")));
  EXPECT_TRUE(util::json_equal(
      nodes[1]["metadata"],
      Json::parse(R"({"kiv:primitive": "Resource", "kiv:unit": "kg", "kiv:attributes": {}})")));
  // A resource made without a namespace is exported in namespace default.
  EXPECT_EQ(nodes[1]["namespace"], "default");
  // The instance node links to its entity and resource by their ids, and its own unique-id is the
  // instance id.
  EXPECT_TRUE(util::json_equal(nodes[2]["metadata"], Json::parse(R"({"kiv:primitive": "Instance",
      "kiv:entity_id": ")" + entity.id.to_string() + R"(", "kiv:resource_id": ")" +
                                                                 pallet.id.to_string() +
                                                                 R"(", "kiv:attributes": {"lot": "A1"}})")));
  EXPECT_EQ(nodes[2]["unique-id"], instance.id.to_string());
  EXPECT_TRUE(util::json_equal(nodes[3]["metadata"],
                               Json::parse(R"({"kiv:primitive": "Pattern", "kiv:regex": "^[A-Z]+$"})")));
  EXPECT_TRUE(util::json_equal(nodes[4]["metadata"], Json::parse(R"({"kiv:primitive": "Metric",
      "kiv:expression": "flows", "kiv:metric_type": "Metric", "kiv:refresh_interval": 90, "kiv:unit": "kg",
      "kiv:threshold": "10.50", "kiv:severity": "Critical", "kiv:target": "7", "kiv:window": -3})")));
  EXPECT_TRUE(util::json_equal(nodes[5]["metadata"], Json::parse(R"({"kiv:primitive": "Metric",
      "kiv:expression": "x", "kiv:metric_type": "Metric"})")));
  // The raw string uses the j delimiter because the policy text contains a closing parenthesis
  // followed by a quote. The expression is rendered as text and tagged with expression type KIV.
  EXPECT_TRUE(util::json_equal(nodes[6]["metadata"], Json::parse(R"j({"kiv:primitive": "Policy",
      "kiv:expression": "forall f in flows: ((f.quantity >= 10.0))", "kiv:expression_type": "KIV",
      "kiv:priority": -4, "kiv:modality": "Prohibition", "kiv:kind": "Derivation"})j")));
  EXPECT_EQ(nodes[6]["unique-id"], rule.id.to_string());
  EXPECT_EQ(nodes[6]["namespace"], "ops");
}

// Roles, concept changes, mappings and projections produce no nodes and no relationships; mappings
// and projections only steer how other nodes are written.
TEST(CalmExportNodes, RolesRelationsAndDeclarationsAreNotExported) {
  Graph graph;
  ASSERT_TRUE(graph.add_role(graph::Role::make("Buyer")));
  ASSERT_TRUE(
      graph.add_concept_change(graph::ConceptChange::make("Customer", "1.0.0", "2.0.0", "none", false)));
  ASSERT_TRUE(graph.add_mapping(Mapping::make("m", "default", TargetFormat::Calm, {})));
  ASSERT_TRUE(graph.add_projection(Projection::make("p", "default", TargetFormat::Calm, {})));
  const Json document = exported(graph);
  EXPECT_TRUE(document["nodes"].empty());
  EXPECT_TRUE(document["relationships"].empty());
}

// Builds a mapping rule for a primitive type and name. The JSON object becomes its field map,
// which holds keys such as node_type, metadata or relationship_type.
MappingRule rule(std::string type, std::string name, Json fields) {
  return MappingRule{std::move(type), std::move(name), "node", fields.get<graph::AttributeMap>()};
}

// One steering case: the mappings and projections to add next to the single entity Depot, and the
// node type and metadata that the entity must then export.
struct SteeringCase {
  std::string label;
  std::vector<Mapping> mappings;
  std::vector<Projection> projections;
  std::string node_type;
  Json metadata;
};

class CalmExportSteering : public testing::TestWithParam<SteeringCase> {};

TEST_P(CalmExportSteering, EntityNodeTypeAndMetadata) {
  const SteeringCase& c = GetParam();
  Graph graph;
  Entity entity = Entity::make("Depot");
  entity.attributes["size"] = 1;
  ASSERT_TRUE(graph.add_entity(entity));
  // Mappings and projections are added in vector order, and the first-match cases depend on that
  // order.
  for (const Mapping& mapping : c.mappings) ASSERT_TRUE(graph.add_mapping(mapping));
  for (const Projection& projection : c.projections) ASSERT_TRUE(graph.add_projection(projection));
  const Json document = exported(graph);
  const Json& node = document["nodes"][0];
  EXPECT_EQ(node["node-type"], c.node_type);
  EXPECT_TRUE(util::json_equal(node["metadata"], c.metadata)) << util::write_json_compact(node["metadata"]);
}

// Metadata of the unsteered Depot entity, expected whenever steering leaves the metadata alone.
const Json kPlainMetadata = Json::parse(R"({"kiv:primitive": "Entity", "kiv:attributes": {"size": 1}})");

// The format defaults to Calm; some cases pass other formats to show that those mappings are
// skipped.
Mapping calm_mapping(std::string name, std::vector<MappingRule> rules,
                     TargetFormat format = TargetFormat::Calm) {
  return Mapping::make(std::move(name), "default", format, std::move(rules));
}

// Projections likewise default to Calm; only Calm projections are applied.
Projection calm_projection(std::string name, std::vector<ProjectionOverride> overrides,
                           TargetFormat format = TargetFormat::Calm) {
  return Projection::make(std::move(name), "default", format, std::move(overrides));
}

// Builds a projection override whose fields are merged into the metadata of the matching node.
ProjectionOverride override_of(std::string type, std::string name, Json fields) {
  return ProjectionOverride{std::move(type), std::move(name), fields.get<graph::AttributeMap>()};
}

// The cases show the following. A rule's type matches regardless of case, but its name must match
// exactly. node_type must be a string naming a known CALM node type, otherwise actor stays. The
// first matching rule of the first Calm mapping wins, and later Calm mappings are not consulted.
// An object metadata field is merged over the generated keys, and other values are ignored. The
// first Calm projection's matching override is merged after the mapping and replaces its keys,
// while later and non-Calm projections are skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalmExportSteering,
    testing::Values(
        SteeringCase{"NoSteering", {}, {}, "actor", kPlainMetadata},
        SteeringCase{"LowerCaseTypeGivesLocation",
                     {calm_mapping("m", {rule("entity", "Depot", {{"node_type", "location"}})})},
                     {},
                     "location",
                     kPlainMetadata},
        SteeringCase{"UnknownNodeTypeKeepsActor",
                     {calm_mapping("m", {rule("Entity", "Depot", {{"node_type", "warehouse"}})})},
                     {},
                     "actor",
                     kPlainMetadata},
        SteeringCase{"NonStringNodeTypeKeepsActor",
                     {calm_mapping("m", {rule("Entity", "Depot", {{"node_type", 3}})})},
                     {},
                     "actor",
                     kPlainMetadata},
        SteeringCase{"NameIsCaseSensitive",
                     {calm_mapping("m", {rule("Entity", "depot", {{"node_type", "resource"}})})},
                     {},
                     "actor",
                     kPlainMetadata},
        SteeringCase{"FirstMatchingRuleWins",
                     {calm_mapping("m", {rule("Flow", "Depot", {{"node_type", "instance"}}),
                                         rule("ENTITY", "Depot", {{"node_type", "constraint"}}),
                                         rule("Entity", "Depot", {{"node_type", "resource"}})})},
                     {},
                     "constraint",
                     kPlainMetadata},
        SteeringCase{"OnlyTheFirstCalmMappingSteers",
                     {calm_mapping("proto", {rule("Entity", "Depot", {{"node_type", "resource"}})},
                                   TargetFormat::Protobuf),
                      calm_mapping("first", {rule("Entity", "Other", {{"node_type", "resource"}})}),
                      calm_mapping("second", {rule("Entity", "Depot", {{"node_type", "resource"}})})},
                     {},
                     "actor",
                     kPlainMetadata},
        SteeringCase{
            "MappingMetadataIsMergedReplacingKeys",
            {calm_mapping("m", {rule("Entity", "Depot",
                                     {{"metadata", {{"kiv:primitive", "Site"}, {"owner", "ops"}}}})})},
            {},
            "actor",
            Json::parse(R"({"kiv:primitive": "Site", "owner": "ops", "kiv:attributes": {"size": 1}})")},
        SteeringCase{"NonObjectMappingMetadataIsIgnored",
                     {calm_mapping("m", {rule("Entity", "Depot", {{"metadata", "text"}})})},
                     {},
                     "actor",
                     kPlainMetadata},
        SteeringCase{
            "ProjectionFieldsApplyAfterTheMapping",
            {calm_mapping("m", {rule("Entity", "Depot", {{"metadata", {{"tier", 1}}}})})},
            {calm_projection("kg", {override_of("Entity", "Depot", {{"tier", 9}})}, TargetFormat::Kg),
             calm_projection("p", {override_of("entity", "Depot", {{"tier", 2}, {"zone", "eu"}})}),
             calm_projection("later", {override_of("Entity", "Depot", {{"tier", 3}})})},
            "actor",
            Json::parse(R"({"kiv:primitive": "Entity", "kiv:attributes": {"size": 1},
                                     "tier": 2, "zone": "eu"})")}),
    [](const auto& info) { return info.param.label; });

// Exports with the pinned time and returns only the relationships array.
Json relationships_of(const Graph& graph) {
  return exported(graph)["relationships"];
}

// Two entities and one resource shared by the flow tests. Members are initialised in declaration
// order before the constructor adds them, so their ids are ready for add_flow.
struct FlowGraph {
  Graph graph;
  Entity from = Entity::make("Plant");
  Entity to = Entity::make("Store");
  Resource goods = Resource::make("Goods", kilogram());

  FlowGraph() {
    EXPECT_TRUE(graph.add_entity(from));
    EXPECT_TRUE(graph.add_entity(to));
    EXPECT_TRUE(graph.add_resource(goods));
  }
  // The quantity is given as text so that its scale is kept; it must parse, because the result is
  // dereferenced.
  graph::Flow add_flow(std::string_view quantity) {
    graph::Flow flow = graph::Flow::make(goods.id, from.id, to.id, *Decimal::parse(quantity));
    EXPECT_TRUE(graph.add_flow(flow));
    return flow;
  }
};

TEST(CalmExportRelationships, FlowsAreDerivedAndStable) {
  FlowGraph fixture;
  fixture.add_flow("12.50");
  fixture.add_flow("3");
  const Json relationships = relationships_of(fixture.graph);
  ASSERT_EQ(relationships.size(), 2u);
  const Json& first = relationships[0];
  // The flow type is an object naming the resource id and the quantity string, here 12.50 with its
  // scale kept.
  EXPECT_TRUE(
      util::json_equal(first["relationship-type"],
                       Json{{"flow", {{"resource", fixture.goods.id.to_string()}, {"quantity", "12.50"}}}}));
  EXPECT_TRUE(util::json_equal(first["parties"], Json{{"source", fixture.from.id.to_string()},
                                                      {"destination", fixture.to.id.to_string()}}));
  // The id is flow- followed by 64 lowercase hex digits, 69 characters in all.
  const std::string id = first["unique-id"];
  EXPECT_EQ(id.size(), 5u + 64u);
  EXPECT_EQ(id.rfind("flow-", 0), 0u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 5), std::string::npos);
  // Same resource and ends give the same id; exports of one graph are identical.
  EXPECT_EQ(relationships[1]["unique-id"], id);
  EXPECT_EQ(export_calm(fixture.graph, at_epoch()), export_calm(fixture.graph, at_epoch()));
}

struct FlowSteeringCase {
  std::string label;
  Json fields;
  std::optional<std::string> plain_type;  // nullopt: the flow shape stays
};

class CalmExportFlowSteering : public testing::TestWithParam<FlowSteeringCase> {};

TEST_P(CalmExportFlowSteering, RelationshipType) {
  FlowGraph fixture;
  fixture.add_flow("1");
  // The rule names the flow's resource, Goods, with type flow; each case's fields then decide the
  // relationship type.
  ASSERT_TRUE(fixture.graph.add_mapping(calm_mapping("m", {rule("flow", "Goods", GetParam().fields)})));
  std::vector<std::string> warnings;
  CalmExportOptions options = at_epoch();
  // Warnings are collected so the test can check that none of these cases emits one.
  options.warn = [&](std::string_view line) { warnings.emplace_back(line); };
  auto document = util::parse_json(export_calm(fixture.graph, options));
  const Json& type = (*document)["relationships"][0]["relationship-type"];
  if (GetParam().plain_type) {
    EXPECT_EQ(type, *GetParam().plain_type);
  } else {
    EXPECT_TRUE(type.is_object() && type.contains("flow")) << util::write_json_compact(type);
  }
  EXPECT_TRUE(warnings.empty());
}

// Only a string relationship_type other than flow replaces the flow object with that string; flow
// itself, a non-string value or a missing key leaves the object in place.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalmExportFlowSteering,
    testing::Values(FlowSteeringCase{"PlainString", {{"relationship_type", "supplies"}}, "supplies"},
                    FlowSteeringCase{"FlowKeepsShape", {{"relationship_type", "flow"}}, std::nullopt},
                    FlowSteeringCase{"NonStringKeepsShape", {{"relationship_type", 1}}, std::nullopt},
                    FlowSteeringCase{"NoKeyKeepsShape", {{"other", "x"}}, std::nullopt}),
    [](const auto& info) { return info.param.label; });

// A flow rule is matched by the resource name, so a rule naming the source entity Plant leaves the
// flow object in place.
TEST(CalmExportRelationships, FlowRuleMustNameTheResource) {
  FlowGraph fixture;
  fixture.add_flow("1");
  ASSERT_TRUE(
      fixture.graph.add_mapping(calm_mapping("m", {rule("Flow", "Plant", {{"relationship_type", "x"}})})));
  EXPECT_TRUE(relationships_of(fixture.graph)[0]["relationship-type"].is_object());
}

TEST(CalmExportRelationships, AssociationsFromWellFormedElements) {
  Graph graph;
  Entity owner = Entity::make("Owner");
  // Only elements that are objects with both a string type and a string target become
  // relationships. The 5, the numeric type and the entry without a target are skipped, and extra
  // keys are ignored.
  owner.attributes["associations"] = Json::parse(R"([{"type": "uses", "target": "x"}, 5,
      {"type": 1, "target": "y"}, {"type": "has"}, {"target": "z", "type": "owns", "extra": true}])");
  Entity plain = Entity::make("Plain");
  // An associations attribute that is not an array yields no relationships.
  plain.attributes["associations"] = "not an array";
  ASSERT_TRUE(graph.add_entity(owner));
  ASSERT_TRUE(graph.add_entity(plain));
  const std::string id = owner.id.to_string();
  // Association ids are assoc-, then the source entity id, a dash and the target as written. The
  // destination is the target text unchanged, even though x names no entity.
  const Json expected = Json::parse(R"([
      {"unique-id": "assoc-)" + id + R"(-x", "relationship-type": "uses", "parties": {"source": ")" +
                                    id +
                                    R"(", "destination": "x"}},
      {"unique-id": "assoc-)" + id + R"(-z", "relationship-type": "owns", "parties": {"source": ")" +
                                    id + R"(", "destination": "z"}}])");
  EXPECT_TRUE(util::json_equal(relationships_of(graph), expected));
}

TEST(CalmExportRelationships, FlowsComeBeforeAssociations) {
  FlowGraph fixture;
  // The association is added before the flow, yet the flow is still written first.
  ASSERT_TRUE(fixture.graph.add_association(fixture.from.id, fixture.to.id, "association"));
  fixture.add_flow("2");
  const Json relationships = relationships_of(fixture.graph);
  ASSERT_EQ(relationships.size(), 2u);
  EXPECT_TRUE(relationships[0]["relationship-type"].is_object());
  EXPECT_EQ(relationships[1]["relationship-type"], "association");
}

struct EpochCase {
  std::string text;
  std::optional<std::string> rfc3339;
};

class SourceDateEpoch : public testing::TestWithParam<EpochCase> {};

// The text must be an optional sign followed only by digits, with no spaces and no fraction, and
// the value must fit the integer and timestamp ranges; a parsed result renders in RFC 3339 with
// +00:00.
TEST_P(SourceDateEpoch, ParsesWholeSecondsInRange) {
  std::optional<util::Timestamp> parsed = parse_source_date_epoch(GetParam().text);
  ASSERT_EQ(parsed.has_value(), GetParam().rfc3339.has_value()) << GetParam().text;
  if (parsed) {
    EXPECT_EQ(parsed->to_rfc3339(), *GetParam().rfc3339);
  }
}

// A single leading plus is accepted, and negative values fall before the epoch. A doubled sign, a
// 20-digit value that overflows a 64-bit integer, and the largest case, which is outside the
// accepted range, are all rejected.
INSTANTIATE_TEST_SUITE_P(Cases, SourceDateEpoch,
                         testing::Values(EpochCase{"0", "1970-01-01T00:00:00+00:00"},
                                         EpochCase{"1700000000", "2023-11-14T22:13:20+00:00"},
                                         EpochCase{"+60", "1970-01-01T00:01:00+00:00"},
                                         EpochCase{"-1", "1969-12-31T23:59:59+00:00"},
                                         EpochCase{"", std::nullopt}, EpochCase{"abc", std::nullopt},
                                         EpochCase{" 1", std::nullopt}, EpochCase{"1 ", std::nullopt},
                                         EpochCase{"1.5", std::nullopt}, EpochCase{"+-1", std::nullopt},
                                         EpochCase{"99999999999999999999", std::nullopt},
                                         EpochCase{"253402300800", std::nullopt}));

}  // namespace
}  // namespace kiv::interchange
