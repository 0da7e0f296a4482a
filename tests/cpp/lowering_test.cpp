// Lowering syntax trees into graphs, on hand-built trees: the profile check, the unit pass
// and its conflicts, name resolution across namespaces, every declaration pass with its
// error kinds and texts, the order of the passes, and what survives a failure.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "graph/concept_id.h"
#include "graph/units/unit_registry.h"
#include "parser/lowering/lower.h"
#include "parser/lowering/symbol_table.h"

namespace kiv::parser {
namespace {

using graph::concept_id;
using policy::Expression;
using util::Decimal;
using util::Json;
using Lowered = std::expected<graph::Graph, ParseError>;

Decimal decimal(const char* text) {
  // Dereferences the parse result unchecked, so callers must pass well-formed decimal text.
  return *Decimal::parse(text);
}

template <class... Nodes>
Ast model(Nodes... nodes) {
  Ast ast;
  (ast.declarations.push_back(ast::Spanned{ast::AstNode(std::move(nodes)), 1, 1, {}}), ...);
  return ast;
}

template <class... Nodes>
Ast model_in(std::string namespace_name, Nodes... nodes) {
  // Declarations without a domain of their own take this file namespace, and name resolution
  // prefers it.
  Ast ast = model(std::move(nodes)...);
  ast.metadata.namespace_name = std::move(namespace_name);
  return ast;
}

ast::Entity entity(std::string name, std::optional<std::string> domain = std::nullopt) {
  // Only the name and the optional domain vary; a domain overrides the file namespace for this one
  // entity.
  return ast::Entity{std::move(name), std::nullopt, {}, std::move(domain), {}};
}
ast::Resource resource(std::string name, std::optional<std::string> unit = std::nullopt,
                       std::optional<std::string> domain = std::nullopt) {
  // Without a unit, the lowered resource gets the Count unit "units", as the resource-unit test
  // shows.
  return ast::Resource{std::move(name), {}, std::move(unit), std::move(domain), {}, {}};
}
ast::Flow flow(std::string resource_name, std::string from, std::string to,
               std::optional<Decimal> quantity = std::nullopt) {
  // Without a quantity, the lowered flow's quantity is 0.
  return ast::Flow{std::move(resource_name), {}, std::move(from), std::move(to), quantity, {}, {}, {}};
}
ast::Role role(std::string name, std::optional<std::string> domain = std::nullopt) {
  return ast::Role{std::move(name), std::move(domain), {}};
}
ast::Relation relation(std::string name, std::string subject, std::string object,
                       std::optional<std::string> via = std::nullopt) {
  // Every relation built here gets the predicate "relates to", which the relation test reads back.
  return ast::Relation{std::move(name), std::move(subject), "relates to", std::move(object), std::move(via),
                       {}, {}, {}, {}};
}
ast::UnitDeclaration unit(std::string symbol, std::string dimension, const char* factor, std::string base) {
  // The factor text goes through decimal(), so it must parse; the registry, not this helper,
  // rejects a zero factor.
  return ast::UnitDeclaration{std::move(symbol), std::move(dimension), decimal(factor), std::move(base), {}};
}
ast::Policy policy_decl(std::string name, std::optional<std::string> version = std::nullopt) {
  // Every policy built here has the literal true as its expression and no metadata, so defaults
  // such as modality come from lowering.
  return ast::Policy{std::move(name), std::move(version), {}, Expression::literal(Json(true)), {}};
}
ast::Instance instance(std::string name, std::string type, ast::FieldMap fields = {}) {
  return ast::Instance{std::move(name), std::move(type), std::move(fields), {}, {}};
}
ast::Export exported(ast::AstNode node) {
  return ast::Export{std::make_unique<ast::Spanned>(ast::Spanned{std::move(node), 1, 8, {}})};
}

// The display text of the failure, or "<ok>".
std::string failure_of(const Lowered& lowered) {
  return lowered ? "<ok>" : lowered.error().to_string();
}

// Each test lowers against its own registry, so declared units never leak between tests.
struct LoweringFixture : ::testing::Test {
  graph::UnitRegistry registry;
  Lowered lower_model(const Ast& ast) { return lower(ast, registry); }
  std::string failure(const Ast& ast) { return failure_of(lower_model(ast)); }
};

// ---------------------------------------------------------------------------------------
// Profiles

using LoweringProfiles = LoweringFixture;

// Profile names are matched exactly, case included, against the three known ones.
TEST_F(LoweringProfiles, KnownProfilesAreAcceptedAndOthersListTheChoicesInOrder) {
  for (const char* known : {"default", "cloud", "data"}) {
    Ast ast;
    ast.metadata.profile = known;
    EXPECT_EQ(failure(ast), "<ok>") << known;
  }
  Ast enterprise;
  enterprise.metadata.profile = "enterprise";
  Lowered lowered = lower_model(enterprise);
  ASSERT_FALSE(lowered);
  EXPECT_EQ(lowered.error().kind(), ParseErrorKind::Validation);
  EXPECT_EQ(lowered.error().to_string(),
            "Validation error: Unknown profile: 'enterprise'. Available profiles: default, cloud, data");
  Ast wrong_case;
  wrong_case.metadata.profile = "Cloud";
  EXPECT_EQ(failure(wrong_case),
            "Validation error: Unknown profile: 'Cloud'. Available profiles: default, cloud, data");
}

TEST_F(LoweringProfiles, AnEmptyModelGivesAnEmptyGraphWithThreeValuedLogic) {
  Lowered lowered = lower_model(Ast{});
  ASSERT_TRUE(lowered);
  // With no profile set, the graph still has three-valued logic switched on.
  EXPECT_TRUE(lowered->use_three_valued_logic());
  EXPECT_EQ(lowered->entity_count() + lowered->flow_count() + lowered->policy_count(), 0u);
}

// ---------------------------------------------------------------------------------------
// Units and dimensions

using LoweringUnits = LoweringFixture;

// A re-declaration is accepted when symbol, dimension, factor and base all agree with what the
// registry holds.
TEST_F(LoweringUnits, ReDeclarationsEqualInSymbolDimensionFactorAndBaseAreAccepted) {
  // The built-in kg is named "kilogram"; a declaration has no name of its own.
  EXPECT_EQ(failure(model(unit("kg", "Mass", "1", "kg"))), "<ok>");
  // "MASS" matches Mass, so dimension names are compared regardless of case, and 1.000 equals the
  // stored factor 1.
  EXPECT_EQ(failure(model(unit("kg", "MASS", "1.000", "kg"))), "<ok>");  // factor compared by value
  // The same unit declared twice in one model is accepted too: Count against count and 12 against
  // 12.0.
  EXPECT_EQ(failure(model(unit("crate", "Count", "12", "units"), unit("crate", "count", "12.0", "units"))),
            "<ok>");
  // The registry still holds crate from the previous call in this test, so this declaration is
  // checked against that earlier run.
  EXPECT_EQ(failure(model(unit("crate", "Count", "12", "units"))), "<ok>");  // across runs too
}

struct UnitConflictCase {
  std::vector<ast::UnitDeclaration> declarations;
  const char* message;
};

TEST_F(LoweringUnits, ADifferingReDeclarationIsAConflictNamingBothSides) {
  const char* kg_factor_two =
      "Grammar error: Conflicting unit 'kg' already registered (existing: dimension=Mass, base_factor=1, "
      "base_unit=kg; new: dimension=Mass, base_factor=2, base_unit=kg)";
  std::vector<UnitConflictCase> cases;
  // kg differs only in factor.
  cases.push_back({{unit("kg", "Mass", "2", "kg")}, kg_factor_two});
  // The built-in g is Mass with factor 0.001 of kg, so only the dimension differs here.
  cases.push_back(
      {{unit("g", "Length", "0.001", "kg")},
       "Grammar error: Conflicting unit 'g' already registered (existing: dimension=Mass, "
       "base_factor=0.001, base_unit=kg; new: dimension=Length, base_factor=0.001, base_unit=kg)"});
  // lb agrees in dimension and factor and differs only in its base unit.
  cases.push_back({{unit("lb", "Mass", "0.45359237", "g")},
                   "Grammar error: Conflicting unit 'lb' already registered (existing: dimension=Mass, "
                   "base_factor=0.45359237, base_unit=kg; new: dimension=Mass, base_factor=0.45359237, "
                   "base_unit=g)"});
  // Both declarations are in one model; the custom dimension shows as lowercase "energy" on both
  // sides, and the registered factor keeps its written form 1.50.
  cases.push_back({{unit("box", "Energy", "1.50", "box"), unit("box", "energy", "2", "box")},
                   "Grammar error: Conflicting unit 'box' already registered (existing: dimension=energy, "
                   "base_factor=1.50, base_unit=box; new: dimension=energy, base_factor=2, base_unit=box)"});
  for (UnitConflictCase& test : cases) {
    // Each case gets a fresh registry, so units from earlier cases never count as already
    // registered.
    graph::UnitRegistry fresh;
    Ast ast;
    for (ast::UnitDeclaration& declaration : test.declarations) {
      ast.declarations.push_back(ast::Spanned{std::move(declaration), 1, 1, {}});
    }
    EXPECT_EQ(failure_of(lower(ast, fresh)), test.message);
  }
}

TEST_F(LoweringUnits, DeclaredUnitsServeResourcesAndOutliveALaterFailure) {
  // The unit and the Dimension declaration both come before the flow whose entity is undefined.
  Ast ast = model(unit("pallet", "Volume", "1.2", "L"), resource("Goods", std::string("pallet")),
                  ast::Dimension{"Energy", {}}, flow("Goods", "Nowhere", "Nowhere"));
  // The flow fails, yet the unit and the dimension declared before it stay registered.
  EXPECT_EQ(failure(ast), "Undefined entity: Nowhere at 0:0");
  // The outer value is the read itself and the inner one is get_unit's optional result; both must
  // hold a value.
  auto pallet = registry.read([](const graph::UnitTable& table) { return table.get_unit("pallet"); });
  ASSERT_TRUE(pallet && *pallet);
  EXPECT_EQ((*pallet)->name, "pallet");
  // "Volume" parses to the built-in Volume kind rather than a custom dimension.
  EXPECT_EQ((*pallet)->dimension, graph::Dimension(graph::Dimension::Kind::Volume));
  EXPECT_EQ((*pallet)->base_factor.to_string(), "1.2");
  auto energy = registry.read([](const graph::UnitTable& table) {
    // The dimension declared as "Energy" is looked up by its lowercase name.
    const std::string* base = table.base_unit_of(graph::Dimension::parse("energy"));
    return base != nullptr ? std::optional<std::string>(*base) : std::nullopt;
  });
  ASSERT_TRUE(energy);
  EXPECT_EQ(*energy, std::optional<std::string>(""));

  // A new lower call on the same registry sees pallet from the failed run and uses its Volume
  // dimension.
  Lowered lowered = lower_model(model(resource("Goods", std::string("pallet"))));
  ASSERT_TRUE(lowered);
  const graph::Resource& goods = lowered->all_resources()[0];
  EXPECT_EQ(goods.unit.symbol, "pallet");
  EXPECT_EQ(goods.unit.dimension, graph::Dimension(graph::Dimension::Kind::Volume));
}

// Units register in source order and stop at the first conflict: the first stays, the third is
// never reached.
TEST_F(LoweringUnits, UnitsBeforeAConflictStayAndLaterOnesAreNotRegistered) {
  EXPECT_EQ(
      failure(model(unit("first", "Count", "1", "units"), unit("kg", "Mass", "3", "kg"),
                    unit("third", "Count", "1", "units"))),
      "Grammar error: Conflicting unit 'kg' already registered (existing: dimension=Mass, base_factor=1, "
      "base_unit=kg; new: dimension=Mass, base_factor=3, base_unit=kg)");
  auto present = [&](const char* symbol) {
    // The leading * unwraps the read result without checking for a lock failure.
    return *registry.read([&](const graph::UnitTable& table) { return table.get_unit(symbol).has_value(); });
  };
  EXPECT_TRUE(present("first"));
  EXPECT_FALSE(present("third"));
}

TEST_F(LoweringUnits, AZeroFactorFailsToRegister) {
  EXPECT_EQ(failure(model(unit("nothing", "Count", "0", "units"))),
            "Grammar error: Failed to register unit: Unit base_factor cannot be zero");
}

TEST_F(LoweringUnits, APoisonedRegistryIsReportedNotHidden) {
  // The write callback throws while holding the registry's lock, which poisons the registry; the
  // catch only keeps the exception from ending the test.
  try {
    (void)registry.write([](graph::UnitTable&) -> int { throw std::runtime_error("holder failed"); });
  } catch (const std::runtime_error&) {
  }
  // Even an empty model fails, so lowering uses the registry before looking at any declaration.
  EXPECT_EQ(failure(Ast{}),
            "Grammar error: Failed to lock unit registry: poisoned lock: another operation failed while "
            "holding it");
}

// ---------------------------------------------------------------------------------------
// Entities, resources and roles

using LoweringDeclarations = LoweringFixture;

TEST_F(LoweringDeclarations, DuplicatesInOneNamespaceAreDeclarationErrorsAtZeroZero) {
  struct Case {
    Ast ast;
    const char* message;
  };
  std::vector<Case> cases;
  cases.push_back(
      {model(entity("Customer"), entity("Customer")),
       "Duplicate declaration: Entity 'Customer' already declared in namespace 'default' at 0:0"});
  // The second entity names "sales" as its domain, which is also the file namespace, so it clashes
  // with the first.
  cases.push_back({model_in("sales", entity("Customer"), entity("Customer", "sales")),
                   "Duplicate declaration: Entity 'Customer' already declared in namespace 'sales' at 0:0"});
  // A differing unit does not make two resources distinct.
  cases.push_back({model(resource("Cash"), resource("Cash", std::string("USD"))),
                   "Duplicate declaration: Resource 'Cash' already declared in namespace 'default' at 0:0"});
  // Both roles carry domain "b", and the message names that namespace.
  cases.push_back({model(role("Buyer", "b"), role("Buyer", "b")),
                   "Duplicate declaration: Role 'Buyer' already declared in namespace 'b' at 0:0"});
  for (Case& test : cases) {
    Lowered lowered = lower_model(test.ast);
    ASSERT_FALSE(lowered);
    EXPECT_EQ(lowered.error().kind(), ParseErrorKind::DuplicateDeclaration);
    EXPECT_EQ(lowered.error().to_string(), test.message);
  }
}

TEST_F(LoweringDeclarations, KindsAndNamespacesKeepSeparateTables) {
  // The same name as two entities in different namespaces, a resource and a role all lower, so
  // each kind and namespace has its own table.
  Lowered lowered = lower_model(model_in("sales", entity("Customer"), entity("Customer", "support"),
                                         resource("Customer"), role("Customer")));
  ASSERT_TRUE(lowered) << failure_of(lowered);
  ASSERT_EQ(lowered->entity_count(), 2u);
  EXPECT_EQ(lowered->all_entities()[0].namespace_name, "sales");
  EXPECT_EQ(lowered->all_entities()[1].namespace_name, "support");
  // Ids come from concept_id(namespace, name), so an entity and a resource with equal namespace
  // and name share one id in separate tables.
  EXPECT_EQ(lowered->all_entities()[0].id, concept_id("sales", "Customer"));
  EXPECT_EQ(lowered->all_resources()[0].id, concept_id("sales", "Customer"));
}

TEST_F(LoweringDeclarations, NamesThatHashAlikeAcrossNamespacesFailAsGraphInsertions) {
  // "a::b" + "c" and "a" + "b::c" are different declarations with one id.
  Lowered lowered = lower_model(model(entity("c", "a::b"), entity("b::c", "a")));
  ASSERT_FALSE(lowered);
  EXPECT_EQ(lowered.error().to_string(), "Grammar error: Failed to add entity: Entity with ID " +
                                             concept_id("a", "b::c").to_string() + " already exists");
}

TEST_F(LoweringDeclarations, EntityVersionAndAnnotations) {
  ast::Entity depot = entity("Depot");
  depot.version = "1.2.3";
  // The replaces and changes annotations move into the entity's own fields; the attributes stay
  // empty.
  depot.annotations["replaces"] = "Store v0.9.0";
  // Items of changes that are not strings, such as 7, are dropped.
  depot.annotations["changes"] = Json::array({"moved", 7, "renamed"});
  ast::Entity odd = entity("Odd");
  // A non-string replaces and a non-list changes are ignored rather than reported.
  odd.annotations["replaces"] = 5;
  odd.annotations["changes"] = "not a list";
  Lowered lowered = lower_model(model(std::move(depot), std::move(odd)));
  ASSERT_TRUE(lowered) << failure_of(lowered);
  const graph::Entity& stored = lowered->all_entities()[0];
  EXPECT_EQ(stored.version, (graph::SemanticVersion{1, 2, 3}));
  EXPECT_EQ(stored.replaces, std::optional<std::string>("Store v0.9.0"));
  EXPECT_EQ(stored.changes, (std::vector<std::string>{"moved", "renamed"}));
  EXPECT_TRUE(stored.attributes.empty());
  EXPECT_FALSE(lowered->all_entities()[1].replaces);
  EXPECT_TRUE(lowered->all_entities()[1].changes.empty());

  // A version must be three dot-separated numbers; two parts and a non-numeric minor part give
  // different messages.
  for (auto [version, message] : std::vector<std::pair<const char*, const char*>>{
           {"1.2",
            "Grammar error: Invalid entity version '1.2': Version must be in format major.minor.patch"},
           {"1.x.0", "Grammar error: Invalid entity version '1.x.0': Invalid minor version"}}) {
    ast::Entity bad = entity("Bad");
    bad.version = version;
    EXPECT_EQ(failure(model(std::move(bad))), message);
  }
}

TEST_F(LoweringDeclarations, ResourceUnitsComeFromTheRegistryOrBecomeCounts) {
  Lowered lowered = lower_model(model(resource("Plain"), resource("Cash", std::string("USD")),
                                      resource("Gadgets", std::string("widgets"))));
  ASSERT_TRUE(lowered) << failure_of(lowered);
  const auto& resources = lowered->all_resources();
  // A resource without a unit gets a Count unit named "units" with factor 1 and itself as base.
  EXPECT_EQ(resources[0].unit, (graph::Unit{"units", "units", graph::Dimension(graph::Dimension::Kind::Count),
                                            Decimal::from_int(1), "units"}));
  // USD resolves to a unit the registry already holds.
  EXPECT_EQ(resources[1].unit.name, "US Dollar");
  // An unknown symbol becomes a Count unit named after itself, with factor 1 and itself as base.
  EXPECT_EQ(resources[2].unit,
            (graph::Unit{"widgets", "widgets", graph::Dimension(graph::Dimension::Kind::Count),
                         Decimal::from_int(1), "widgets"}));
  // Such a fallback unit is kept on the resource only and is not added to the registry.
  auto widgets =
      registry.read([](const graph::UnitTable& table) { return table.get_unit("widgets").has_value(); });
  EXPECT_FALSE(*widgets);
}

TEST_F(LoweringDeclarations, ExportedDeclarationsLowerLikeTheirInnerDeclaration) {
  // Every export wraps its declaration in the inner Spanned, and the flow still resolves its
  // entities and resource.
  Lowered lowered = lower_model(model(exported(entity("A")), exported(entity("B")),
                                      exported(resource("Cash")), exported(flow("Cash", "A", "B"))));
  ASSERT_TRUE(lowered) << failure_of(lowered);
  EXPECT_EQ(lowered->entity_count(), 2u);
  EXPECT_EQ(lowered->flow_count(), 1u);
  // An exported and a plain declaration of one name share one table, so they clash.
  EXPECT_EQ(failure(model(entity("A"), exported(entity("A")))),
            "Duplicate declaration: Entity 'A' already declared in namespace 'default' at 0:0");
}

// ---------------------------------------------------------------------------------------
// Flows and name resolution

using LoweringFlows = LoweringFixture;

TEST_F(LoweringFlows, FlowsMayNameLaterDeclarationsAndDefaultToZero) {
  Lowered lowered =
      lower_model(model_in("ops", flow("Cash", "A", "B"), flow("Cash", "B", "A", decimal("10.50")),
                           entity("A"), entity("B"), resource("Cash")));
  ASSERT_TRUE(lowered) << failure_of(lowered);
  const auto& flows = lowered->all_flows();
  ASSERT_EQ(flows.size(), 2u);
  // A flow without a quantity gets 0, and one with a quantity keeps its written scale 10.50.
  EXPECT_EQ(flows[0].quantity.to_string(), "0");
  EXPECT_EQ(flows[1].quantity.to_string(), "10.50");
  EXPECT_EQ(flows[0].namespace_name, "ops");
  EXPECT_EQ(flows[0].from_id, concept_id("ops", "A"));
  EXPECT_EQ(flows[0].to_id, concept_id("ops", "B"));
  EXPECT_EQ(flows[0].resource_id, concept_id("ops", "Cash"));
  // Two flows of the same resource get distinct ids, unlike the name-based ids of other
  // declarations.
  EXPECT_NE(flows[0].id, flows[1].id);
  EXPECT_TRUE(flows[0].attributes.empty());
}

// Every case fixes the fault of the case before it, so the from end, the to end and the resource
// are checked in that order.
TEST_F(LoweringFlows, UndefinedEndsAndResourcesInTheirOrder) {
  struct Case {
    ast::Flow flow;
    const char* message;
    ParseErrorKind kind;
  };
  std::vector<Case> cases;
  cases.push_back({flow("Gold", "X", "Y"), "Undefined entity: X at 0:0", ParseErrorKind::UndefinedEntity});
  cases.push_back({flow("Gold", "A", "Y"), "Undefined entity: Y at 0:0", ParseErrorKind::UndefinedEntity});
  cases.push_back(
      {flow("Gold", "A", "A"), "Undefined resource: Gold at 0:0", ParseErrorKind::UndefinedResource});
  for (Case& test : cases) {
    Lowered lowered = lower_model(model(entity("A"), resource("Cash"), std::move(test.flow)));
    ASSERT_FALSE(lowered);
    EXPECT_EQ(lowered.error().kind(), test.kind);
    EXPECT_EQ(lowered.error().to_string(), test.message);
  }
}

TEST_F(LoweringFlows, ReferencesPreferTheFileNamespaceThenAUniqueMatch) {
  // In namespace a, Customer exists in both a and b and the one in a wins; Shop and Cash exist
  // only in z, so that unique match is used.
  Ast from_a = model_in("a", entity("Customer", "b"), entity("Customer", "a"), entity("Shop", "z"),
                        resource("Cash", std::nullopt, "z"), flow("Cash", "Customer", "Shop"));
  Lowered lowered = lower_model(from_a);
  ASSERT_TRUE(lowered) << failure_of(lowered);
  EXPECT_EQ(lowered->all_flows()[0].from_id, concept_id("a", "Customer"));
  EXPECT_EQ(lowered->all_flows()[0].to_id, concept_id("z", "Shop"));
  EXPECT_EQ(lowered->all_flows()[0].resource_id, concept_id("z", "Cash"));
}

TEST_F(LoweringFlows, AmbiguousReferencesListTheNamespacesSorted) {
  Ast from_c = model_in("c", entity("Customer", "b"), entity("Customer", "a"), entity("Customer", "B"),
                        entity("Shop"), resource("Cash"), flow("Cash", "Shop", "Customer"));
  Lowered lowered = lower_model(from_c);
  ASSERT_FALSE(lowered);
  EXPECT_EQ(lowered.error().kind(), ParseErrorKind::Validation);
  // The namespaces are sorted with uppercase first, so B comes before a and b; the file namespace
  // c holds no Customer.
  EXPECT_EQ(lowered.error().to_string(),
            "Validation error: Ambiguous reference 'Customer' found in namespaces: B, a, b");
  // Resources resolve the same way, so two namespaces holding Cash make the flow's resource
  // ambiguous.
  EXPECT_EQ(failure(model_in("c", entity("A"), resource("Cash", std::nullopt, "x"),
                             resource("Cash", std::nullopt, "y"), flow("Cash", "A", "A"))),
            "Validation error: Ambiguous reference 'Cash' found in namespaces: x, y");
}

// ---------------------------------------------------------------------------------------
// Relations

using LoweringRelations = LoweringFixture;

TEST_F(LoweringRelations, RolesAndViaFlowResolve) {
  // The relation names roles and a resource declared after it, in two namespaces.
  Lowered lowered = lower_model(model_in("t", relation("buys", "Buyer", "Seller", std::string("Cash")),
                                         role("Buyer"), role("Seller", "m"), resource("Cash")));
  ASSERT_TRUE(lowered) << failure_of(lowered);
  const graph::Relation& stored = lowered->all_relations()[0];
  EXPECT_EQ(stored.namespace_name, "t");
  EXPECT_EQ(stored.id, concept_id("t", "buys"));
  EXPECT_EQ(stored.subject_role_id, concept_id("t", "Buyer"));
  // Seller exists only in m, so the unique match is used.
  EXPECT_EQ(stored.object_role_id, concept_id("m", "Seller"));
  EXPECT_EQ(stored.predicate, "relates to");
  // The via name resolves among resources, and the stored id is the resource's concept id.
  EXPECT_EQ(stored.via_flow_id, std::optional(concept_id("t", "Cash")));
}

TEST_F(LoweringRelations, FailuresInTheirOrder) {
  struct Case {
    Ast ast;
    const char* message;
  };
  std::vector<Case> cases;
  // A duplicate relation's message names no namespace, unlike entities, resources and roles.
  cases.push_back({model(role("R"), relation("r", "R", "R"), relation("r", "R", "R")),
                   "Duplicate declaration: Relation 'r' already declared at 0:0"});
  // The subject is checked before the object, and an undefined role is a Grammar error rather than
  // an undefined-entity error.
  cases.push_back(
      {model(relation("r", "Missing", "AlsoMissing")), "Grammar error: Undefined subject role 'Missing'"});
  cases.push_back({model(role("R"), relation("r", "R", "AlsoMissing")),
                   "Grammar error: Undefined object role 'AlsoMissing'"});
  // The via name is resolved as a resource, so a missing one gives the undefined-resource error.
  cases.push_back(
      {model(role("R"), relation("r", "R", "R", std::string("Gold"))), "Undefined resource: Gold at 0:0"});
  // Role references are ambiguous under the same rule as flow references.
  cases.push_back({model_in("c", role("R", "a"), role("R", "b"), relation("r", "R", "R")),
                   "Validation error: Ambiguous reference 'R' found in namespaces: a, b"});
  for (Case& test : cases) EXPECT_EQ(failure(test.ast), test.message);
}

// ---------------------------------------------------------------------------------------
// Entity instances

using LoweringInstances = LoweringFixture;

TEST_F(LoweringInstances, FieldsBecomeJsonValues) {
  ast::FieldMap fields;
  fields.emplace("active", Expression::literal(Json(true)));
  fields.emplace("count", Expression::literal(Json(5.0)));
  // A quantity becomes an object holding the unit and the value as text, which keeps the scale
  // 10.50.
  fields.emplace("weight", Expression::quantity_literal(decimal("10.50"), "kg"));
  // A time literal and a variable both become plain strings: the time text and the dotted name.
  fields.emplace("since", Expression::time_literal("2024-05-01T10:00:00Z"));
  fields.emplace("owner", Expression::variable("alice.name"));
  Lowered lowered =
      lower_model(model_in("shop", instance("order_1", "Order", std::move(fields)), entity("Order")));
  ASSERT_TRUE(lowered) << failure_of(lowered);
  const graph::Instance& stored = lowered->all_entity_instances()[0];
  EXPECT_EQ(stored.namespace_name, "shop");
  // The instance id is concept_id(namespace, "Type:name"), here "Order:order_1" in shop.
  EXPECT_EQ(stored.id, concept_id("shop", "Order:order_1"));
  EXPECT_TRUE(util::json_equal(Json(stored.fields), Json::parse(R"({"active": true, "count": 5.0,
      "weight": {"unit": "kg", "value": "10.50"}, "since": "2024-05-01T10:00:00Z", "owner": "alice.name"})")));
}

TEST_F(LoweringInstances, UnsupportedFieldKindsAreNamed) {
  using policy::BinaryOp;
  std::vector<std::pair<Expression, const char*>> cases;
  cases.emplace_back(
      Expression::binary(BinaryOp::Plus, Expression::literal(Json(1.0)), Expression::literal(Json(2.0))),
      "binary");
  cases.emplace_back(Expression::member_access("a", "b"), "member_access");
  cases.emplace_back(Expression::interval_literal("09:00", "17:00"), "interval_literal");
  cases.emplace_back(Expression::cast(Expression::literal(Json(1.0)), "kg"), "cast");
  for (auto& [expression, kind] : cases) {
    ast::FieldMap fields;
    fields.emplace("a_plain", Expression::literal(Json(1.0)));
    // One unsupported field fails the whole instance even next to a plain field.
    fields.emplace("b_bad", std::move(expression));
    Lowered lowered = lower_model(model(entity("Order"), instance("i", "Order", std::move(fields))));
    ASSERT_FALSE(lowered);
    EXPECT_EQ(lowered.error().kind(), ParseErrorKind::UnsupportedExpression);
    // The message names the expression kind, one of binary, member_access, interval_literal and
    // cast.
    EXPECT_EQ(lowered.error().to_string(), std::string("Unsupported expression '") + kind + "'");
  }
}

TEST_F(LoweringInstances, NamesAreUniqueAcrossTypesAndTheTypeMustBeInTheFileNamespace) {
  // Instance names are shared across types, so alice under Customer and under Vendor clash.
  EXPECT_EQ(failure(model(entity("Customer"), entity("Vendor"), instance("alice", "Customer"),
                          instance("alice", "Vendor"))),
            "Grammar error: Failed to add entity instance 'alice': Entity instance 'alice' already exists");
  // The instance type is looked up only in the file namespace shop; the Customer in crm is not
  // found by a unique match as flow references would be.
  EXPECT_EQ(
      failure(model_in("shop", entity("Customer", "crm"), instance("bob", "Customer"))),
      "Grammar error: Failed to add entity instance 'bob': Entity 'Customer' not found in namespace 'shop'");
}

// ---------------------------------------------------------------------------------------
// Policies, metrics, patterns, concept changes, mappings and projections

using LoweringRules = LoweringFixture;

TEST_F(LoweringRules, PolicyVersionsAndMetadata) {
  ast::Policy detailed = policy_decl("detailed", std::string("3.1.4"));
  detailed.metadata = ast::PolicyMetadata{
      policy::PolicyKind::Derivation, policy::Modality::Permission, -7, std::string("because"), {"x", "y"}};
  Ast ast = model(policy_decl("plain"), std::move(detailed));
  ast.metadata.version = "2.0.0";
  ast.metadata.namespace_name = "rules";
  Lowered lowered = lower_model(ast);
  ASSERT_TRUE(lowered) << failure_of(lowered);
  const auto& policies = lowered->all_policies();
  // A policy without its own version takes the file header's 2.0.0.
  EXPECT_EQ(policies[0].version, (graph::SemanticVersion{2, 0, 0}));
  // Without metadata a policy's modality is Obligation.
  EXPECT_EQ(policies[0].modality, policy::Modality::Obligation);
  EXPECT_EQ(policies[0].id, concept_id("rules", "plain"));
  EXPECT_EQ(policies[1].version, (graph::SemanticVersion{3, 1, 4}));
  EXPECT_EQ(policies[1].kind, policy::PolicyKind::Derivation);
  EXPECT_EQ(policies[1].modality, policy::Modality::Permission);
  EXPECT_EQ(policies[1].priority, -7);
  EXPECT_EQ(policies[1].rationale, std::optional<std::string>("because"));
  EXPECT_EQ(policies[1].tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(policies[1].expression, Expression::literal(Json(true)));

  Lowered no_header = lower_model(model(policy_decl("plain")));
  ASSERT_TRUE(no_header);
  // With neither its own version nor a header version, a policy gets 1.0.0.
  EXPECT_EQ(no_header->all_policies()[0].version, (graph::SemanticVersion{1, 0, 0}));

  Ast short_header = model(policy_decl("own", std::string("1.0.0")), policy_decl("inherits"));
  short_header.metadata.version = "2.0";
  // The malformed header version fails lowering with a policy-version message, although one policy
  // has a valid version of its own.
  EXPECT_EQ(failure(short_header),
            "Grammar error: Invalid policy version '2.0': Version must be in format major.minor.patch");
  EXPECT_EQ(failure(model(policy_decl("p"), policy_decl("p"))),
            "Grammar error: Failed to add policy 'p': Policy with ID " +
                concept_id("default", "p").to_string() + " already exists");
}

TEST_F(LoweringRules, MetricsKeepTheirMetadata) {
  ast::Metric metric{"latency", Expression::variable("x"), {}, {}};
  // Each metadata field is copied onto the stored metric; the threshold keeps its written scale
  // 2.50.
  metric.metadata.refresh_interval = util::Duration{300, 0};
  metric.metadata.window = util::Duration{7200, 0};
  metric.metadata.unit = "ms";
  metric.metadata.threshold = decimal("2.50");
  metric.metadata.target = decimal("1");
  metric.metadata.severity = graph::MetricSeverity::Critical;
  Lowered lowered = lower_model(model_in("ops", std::move(metric)));
  ASSERT_TRUE(lowered) << failure_of(lowered);
  const graph::Metric& stored = lowered->all_metrics()[0];
  EXPECT_EQ(stored.id, concept_id("ops", "latency"));
  EXPECT_EQ(stored.refresh_interval, (util::Duration{300, 0}));
  EXPECT_EQ(stored.window, (util::Duration{7200, 0}));
  EXPECT_EQ(stored.unit, std::optional<std::string>("ms"));
  EXPECT_EQ(stored.threshold->to_string(), "2.50");
  EXPECT_EQ(stored.target->to_string(), "1");
  EXPECT_EQ(stored.severity, graph::MetricSeverity::Critical);
  EXPECT_EQ(stored.expression, Expression::variable("x"));
  // Two metrics with one name clash even though their expressions differ.
  EXPECT_EQ(failure(model(ast::Metric{"m", Expression::variable("x"), {}, {}},
                          ast::Metric{"m", Expression::variable("y"), {}, {}})),
            "Grammar error: Failed to add metric 'm': Metric with ID " +
                concept_id("default", "m").to_string() + " already exists");
}

TEST_F(LoweringRules, PatternsAndConceptChanges) {
  Lowered lowered = lower_model(model_in("hr", ast::Pattern{"email", "^[a-z]+@[a-z]+$", {}},
                                         ast::ConceptChange{"Customer", "1.0.0", "2.0.0", "copy", true, {}}));
  ASSERT_TRUE(lowered) << failure_of(lowered);
  const graph::Pattern& pattern = lowered->all_patterns()[0];
  EXPECT_EQ(pattern.namespace_name, "hr");
  // The pattern's regular expression is compiled, so the stored pattern can match text.
  EXPECT_TRUE(pattern.matches("ann@example"));
  const graph::ConceptChange& change = lowered->all_concept_changes()[0];
  // The concept change's id uses the default namespace, not the file namespace hr that the pattern
  // gets.
  EXPECT_EQ(change.id, concept_id("default", "Customer"));
  EXPECT_TRUE(change.breaking_change);
  EXPECT_EQ(change.migration_policy, "copy");

  // Only the prefix is checked because the rest of the message comes from the regex library.
  EXPECT_TRUE(failure(model(ast::Pattern{"bad", "(", {}}))
                  .starts_with("Grammar error: Invalid regex for pattern 'bad': "));
  // A duplicate pattern's message has no "Failed to add" part, unlike the other kinds.
  EXPECT_EQ(failure(model(ast::Pattern{"p", "a", {}}, ast::Pattern{"p", "b", {}})),
            "Grammar error: Pattern with ID " + concept_id("default", "p").to_string() + " already exists");
  // Concept changes are keyed by concept name alone, so two changes of C with different versions
  // clash.
  EXPECT_EQ(failure(model(ast::ConceptChange{"C", "1", "2", "m", false, {}},
                          ast::ConceptChange{"C", "2", "3", "m", false, {}})),
            "Grammar error: Failed to add concept change: ConceptChange with ID " +
                concept_id("default", "C").to_string() + " already exists");
}

TEST_F(LoweringRules, MappingsAndProjectionsAreCopied) {
  graph::MappingRule rule{"entity", "Customer", "Table", {{"table", Json("customers")}}};
  graph::ProjectionOverride override_{"resource", "Cash", {{"type", Json("int64")}}};
  // The rule and the override are copied into the mapping and projection with their fields intact.
  Lowered lowered = lower_model(model_in("x", ast::MappingDecl{"m", graph::TargetFormat::Protobuf, {rule}, {}},
                                         ast::ProjectionDecl{"p", graph::TargetFormat::Kg, {override_}, {}}));
  ASSERT_TRUE(lowered) << failure_of(lowered);
  const graph::Mapping& mapping = lowered->all_mappings()[0];
  EXPECT_EQ(mapping.id, concept_id("x", "m"));
  EXPECT_EQ(mapping.target_format, graph::TargetFormat::Protobuf);
  ASSERT_EQ(mapping.rules.size(), 1u);
  EXPECT_EQ(mapping.rules[0].target_type, "Table");
  EXPECT_EQ(mapping.rules[0].fields.at("table"), Json("customers"));
  const graph::Projection& projection = lowered->all_projections()[0];
  EXPECT_EQ(projection.target_format, graph::TargetFormat::Kg);
  EXPECT_EQ(projection.overrides[0].primitive_name, "Cash");

  // Ids depend on name and namespace only, so duplicates clash whatever their target format.
  EXPECT_EQ(failure(model(ast::MappingDecl{"m", graph::TargetFormat::Calm, {}, {}},
                          ast::MappingDecl{"m", graph::TargetFormat::Kg, {}, {}})),
            "Grammar error: Failed to add mapping: Mapping with ID " +
                concept_id("default", "m").to_string() + " already exists");
  EXPECT_EQ(failure(model(ast::ProjectionDecl{"p", graph::TargetFormat::Calm, {}, {}},
                          ast::ProjectionDecl{"p", graph::TargetFormat::Kg, {}, {}})),
            "Grammar error: Failed to add projection: Projection with ID " +
                concept_id("default", "p").to_string() + " already exists");
}

// ---------------------------------------------------------------------------------------
// Order of the passes

using LoweringPassOrder = LoweringFixture;

TEST_F(LoweringPassOrder, AnEarlierPassReportsFirstWhateverTheSourceOrder) {
  // Source order: a failing projection, policy, instance, relation, flow, entity, pattern.
  Ast ast = model(ast::ProjectionDecl{"p", graph::TargetFormat::Calm, {}, {}},
                  ast::ProjectionDecl{"p", graph::TargetFormat::Calm, {}, {}}, policy_decl("q"), policy_decl("q"),
                  instance("i", "Missing"), relation("r", "Missing", "Missing"), flow("Cash", "X", "Y"),
                  entity("E"), entity("E"), ast::Pattern{"bad", "(", {}});
  // Each failure in turn; dropping declarations from the end removes its cause, and a pass
  // that comes earlier in the source (but later in pass order) reports next.
  const std::vector<std::pair<std::string, size_t>> expected_in_order = {
      {"Grammar error: Invalid regex for pattern 'bad': ", 1},
      {"Duplicate declaration: Entity 'E' already declared in namespace 'default' at 0:0", 2},
      {"Undefined entity: X at 0:0", 1},
      {"Grammar error: Undefined subject role 'Missing'", 1},
      {"Grammar error: Failed to add entity instance 'i': Entity 'Missing' not found in namespace 'default'",
       1},
      {"Grammar error: Failed to add policy 'q': ", 2},
      {"Grammar error: Failed to add projection: ", 0},
  };
  // Each round checks the current first failure by prefix, then drops declarations from the end.
  // The drops of 1, 2, 1, 1, 1, 2 and 0 go from 10 down to 2 and remove the pattern, both
  // entities, the flow, the relation, the instance and both policies, leaving the two projections.
  for (const auto& [expected, drop] : expected_in_order) {
    std::string message = failure(ast);
    // A prefix match is used because some messages end in library text or in ids.
    EXPECT_TRUE(message.starts_with(expected)) << message;
    ast.declarations.resize(ast.declarations.size() - drop);
  }
  EXPECT_EQ(ast.declarations.size(), 2u);
}

TEST(LoweringSymbolTable, ResolutionIsExactThenUniqueThenAmbiguous) {
  lowering::SymbolTable table;
  table.insert("a", "X", concept_id("a", "X"));
  table.insert("b", "X", concept_id("b", "X"));
  table.insert("b", "Y", concept_id("b", "Y"));
  // X exists in a, so resolving from a returns that exact match.
  EXPECT_EQ(*table.resolve("X", "a"), std::optional(concept_id("a", "X")));
  // Y is missing in a but unique in b, so b's id is returned.
  EXPECT_EQ(*table.resolve("Y", "a"), std::optional(concept_id("b", "Y")));
  // A name found nowhere is not an error: the result is an empty optional inside a success.
  EXPECT_EQ(*table.resolve("Z", "a"), std::nullopt);
  // From c, X exists in both a and b, so the reference is ambiguous and both namespaces are
  // listed.
  EXPECT_EQ(table.resolve("X", "c").error().to_string(),
            "Validation error: Ambiguous reference 'X' found in namespaces: a, b");
  // contains checks one exact namespace, with no fallback to other namespaces.
  EXPECT_TRUE(table.contains("b", "Y"));
  EXPECT_FALSE(table.contains("a", "Y"));
}

}  // namespace
}  // namespace kiv::parser
