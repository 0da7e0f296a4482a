// The graph store: insertion checks and their order, atomic failures, insertion-ordered
// queries, name and endpoint indexes, associations.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "graph/chain_index.h"
#include "graph/graph.h"
#include "graph/id_index.h"
#include "util/json.h"

namespace kiv::graph {
namespace {

using util::Decimal;
using util::Json;

// Tests the graph store through its public add, count and lookup calls. Each test builds its own
// Graph, or a fresh SmallGraph, so tests share no state. Insertion tests feed records that fail
// one check at a time and compare the exact message from error_of. They then check counts to show
// that a failed add leaves the store unchanged. Query tests check that collections keep insertion
// order, that name lookups return the first inserted match, and that the endpoint and namespace
// indexes agree with full scans. ChainIndex and IdIndex are driven directly, with KeyedChains
// holding the keys the chain index compares against.
Unit kilogram() {
  return Unit{"kg", "kilogram", Dimension(Dimension::Kind::Mass), Decimal::from_int(1), "kg"};
}

// Folds success and failure into one string so a single EXPECT_EQ checks both the outcome and the
// exact message; success reads as "<ok>".
std::string error_of(const GraphResult& result) {
  return result ? std::string("<ok>") : result.error().message;
}

// A graph with entities A and B and resource Cash in the default namespace.
struct SmallGraph {
  Graph graph;
  Entity a = Entity::make("A");
  Entity b = Entity::make("B");
  Resource cash = Resource::make("Cash", kilogram());
  // Setup uses EXPECT rather than ASSERT, so a failed insert here is reported but the test body
  // still runs.
  SmallGraph() {
    EXPECT_TRUE(graph.add_entity(a));
    EXPECT_TRUE(graph.add_entity(b));
    EXPECT_TRUE(graph.add_resource(cash));
  }
  // Quantity is always 1, and the ids are passed through unchecked, so tests can mix in unknown
  // ids or ids of the wrong kind.
  Flow flow(const ConceptId& from, const ConceptId& to, const ConceptId& resource) const {
    return Flow::make(resource, from, to, Decimal::from_int(1));
  }
};

TEST(GraphStoreInsertion, NewGraphIsEmptyWithThreeValuedLogic) {
  Graph graph;
  EXPECT_TRUE(graph.use_three_valued_logic());
  // Counts are unsigned, so the sum is zero only if every count in it is zero.
  EXPECT_EQ(graph.entity_count() + graph.role_count() + graph.resource_count() + graph.flow_count() +
                graph.relation_count() + graph.instance_count() + graph.entity_instance_count() +
                graph.pattern_count() + graph.concept_change_count() + graph.mapping_count() +
                graph.projection_count(),
            0u);
  // Passing false turns three-valued logic off, and the getter reflects it at once.
  graph.set_evaluation_mode(false);
  EXPECT_FALSE(graph.use_three_valued_logic());
}

TEST(GraphStoreInsertion, DuplicateIdsAreRejectedPerKind) {
  Graph graph;
  Entity entity = Entity::make("Customer");
  Role role = Role::make("Customer");  // same id as the entity: kinds do not clash
  Resource resource = Resource::make("Customer", kilogram());
  // Both ends of the relation are the role's id, so the relation needs no entities in the graph.
  Relation relation = Relation::make("owns", "default", role.id, "owns", role.id);
  ConceptChange change = ConceptChange::make("Customer", "1.0.0", "2.0.0", "migrate", false);
  Mapping mapping = Mapping::make("m", "default", TargetFormat::Calm, {});
  Projection projection = Projection::make("p", "default", TargetFormat::Protobuf, {});
  Pattern pattern = *Pattern::make("email", "default", "^.+@.+$");
  policy::Policy rule = policy::Policy::make("Customer", "default", policy::Expression::literal(true));
  Metric metric = Metric::make("Customer", "default", policy::Expression::variable("flows"));

  // Each case pairs an insertion thunk with the label and id that make up its expected duplicate
  // message.
  struct Case {
    std::function<GraphResult()> add;
    std::string label;
    ConceptId id;
  };
  // The lambdas capture by reference, so calling add a second time re-inserts the same record into
  // the same graph.
  std::vector<Case> cases = {
      {[&] { return graph.add_entity(entity); }, "Entity", entity.id},
      {[&] { return graph.add_role(role); }, "Role", role.id},
      {[&] { return graph.add_resource(resource); }, "Resource", resource.id},
      {[&] { return graph.add_relation(relation); }, "Relation", relation.id},
      {[&] { return graph.add_concept_change(change); }, "ConceptChange", change.id},
      {[&] { return graph.add_mapping(mapping); }, "Mapping", mapping.id},
      {[&] { return graph.add_projection(projection); }, "Projection", projection.id},
      {[&] { return graph.add_pattern(pattern); }, "Pattern", pattern.id},
      {[&] { return graph.add_policy(rule); }, "Policy", rule.id},
      {[&] { return graph.add_metric(metric); }, "Metric", metric.id},
  };
  // Every kind must accept its first insert, although several of them reuse the name "Customer" in
  // the same namespace.
  for (const Case& item : cases) EXPECT_EQ(error_of(item.add()), "<ok>") << item.label;
  for (const Case& item : cases) {
    // The second pass must fail for every kind with "<label> with ID <id> already exists", for
    // example "Entity with ID " followed by entity.id.to_string().
    EXPECT_EQ(error_of(item.add()), item.label + " with ID " + item.id.to_string() + " already exists");
  }
  // Counts of one show that rejected duplicates were not stored next to the originals.
  EXPECT_EQ(graph.entity_count(), 1u);
  EXPECT_EQ(graph.role_count(), 1u);
  EXPECT_EQ(graph.pattern_count(), 1u);
  EXPECT_EQ(graph.concept_change_count(), 1u);
  EXPECT_EQ(graph.mapping_count(), 1u);
  EXPECT_EQ(graph.projection_count(), 1u);
  EXPECT_EQ(graph.policy_count(), 1u);
  EXPECT_EQ(graph.metric_count(), 1u);
  // The stored metric keeps the expression it was added with.
  EXPECT_EQ(graph.get_metric(metric.id)->expression, metric.expression);
}

// Flow insertion must check, in this order: a duplicate id, then the source entity, then the
// target entity, then the resource.
TEST(GraphStoreInsertion, FlowChecksInOrder) {
  SmallGraph small;
  ConceptId unknown = concept_id("default", "Nobody");
  Flow stored = small.flow(small.a.id, small.b.id, small.cash.id);
  ASSERT_TRUE(small.graph.add_flow(stored));
  // This copy keeps the stored id but has unknown ends. Because the duplicate message wins, the id
  // check must run before any endpoint check.
  Flow duplicate_with_unknown_ends = stored;
  duplicate_with_unknown_ends.from_id = unknown;
  duplicate_with_unknown_ends.to_id = unknown;

  struct Case {
    Flow flow;
    std::string message;
  };
  // Each later case makes one more field valid than the case before it, so each expected message
  // exposes the next check in the order.
  const Case cases[] = {
      {duplicate_with_unknown_ends, "Flow with ID " + stored.id.to_string() + " already exists"},
      {small.flow(unknown, unknown, unknown), "Source entity not found"},
      {small.flow(small.a.id, unknown, unknown), "Target entity not found"},
      {small.flow(small.a.id, small.b.id, unknown), "Resource not found"},
      {small.flow(small.cash.id, small.b.id, small.cash.id), "Source entity not found"},  // a resource id
  };
  // Each of these flows must be rejected with exactly its expected message.
  for (const Case& item : cases) EXPECT_EQ(error_of(small.graph.add_flow(item.flow)), item.message);
  // A single stored flow after all the failures shows that each rejection left nothing behind.
  EXPECT_EQ(small.graph.flow_count(), 1u);
  // An unknown endpoint gives an empty result rather than an error.
  EXPECT_EQ(small.graph.flows_from(unknown).size(), 0u);
  EXPECT_EQ(small.graph.flows_from(small.a.id).size(), 1u);
}

// Instance insertion checks a duplicate id first, then the entity, then the resource. make takes
// the resource id first and the entity id second.
TEST(GraphStoreInsertion, ResourceInstanceChecksInOrder) {
  SmallGraph small;
  ConceptId unknown = concept_id("default", "Nobody");
  ResourceInstance stored = ResourceInstance::make(small.cash.id, small.a.id);
  ASSERT_TRUE(small.graph.add_instance(stored));
  EXPECT_EQ(error_of(small.graph.add_instance(stored)),
            "Instance with ID " + stored.id.to_string() + " already exists");
  // With both ids unknown, the entity message appears, so the entity is checked before the
  // resource.
  EXPECT_EQ(error_of(small.graph.add_instance(ResourceInstance::make(unknown, unknown))), "Entity not found");
  // Only the resource is unknown here, so the resource check is reached.
  EXPECT_EQ(error_of(small.graph.add_instance(ResourceInstance::make(unknown, small.a.id))),
            "Resource not found");
  EXPECT_EQ(small.graph.instance_count(), 1u);
}

// Instance names must be unique across every namespace and entity type. Entity lookup is
// case-sensitive and bound to one namespace.
TEST(GraphStoreInsertion, EntityInstanceNamesAreUniqueAcrossNamespacesAndTypes) {
  Graph graph;
  ASSERT_TRUE(graph.add_entity(Entity::make("Customer", "crm")));
  ASSERT_TRUE(graph.add_entity(Entity::make("Vendor", "crm")));
  ASSERT_TRUE(graph.add_entity(Entity::make("Vendor", "erp")));
  Instance alice = Instance::make("alice", "Customer", "crm");
  ASSERT_TRUE(graph.add_entity_instance(alice));

  struct Case {
    Instance instance;
    std::string message;
  };
  // The first three cases reuse "alice" under a different type or namespace. The last three use a
  // missing type, a wrong case and the implied "default" namespace.
  const Case cases[] = {
      {alice, "Entity instance 'alice' already exists"},
      {Instance::make("alice", "Vendor", "crm"), "Entity instance 'alice' already exists"},
      {Instance::make("alice", "Vendor", "erp"), "Entity instance 'alice' already exists"},
      {Instance::make("bob", "Customer", "erp"), "Entity 'Customer' not found in namespace 'erp'"},
      {Instance::make("bob", "customer", "crm"), "Entity 'customer' not found in namespace 'crm'"},
      {Instance::make("bob", "Customer"), "Entity 'Customer' not found in namespace 'default'"},
  };
  for (const Case& item : cases) EXPECT_EQ(error_of(graph.add_entity_instance(item.instance)), item.message);
  EXPECT_EQ(graph.entity_instance_count(), 1u);
  // "bob" is accepted after the failed attempts, so a rejected instance does not reserve its name.
  EXPECT_EQ(error_of(graph.add_entity_instance(Instance::make("bob", "Vendor", "erp"))), "<ok>");
  EXPECT_EQ(graph.entity_instance_count(), 2u);
}

// Pattern names must be unique within a namespace. The same name in another namespace is allowed.
TEST(GraphStoreInsertion, PatternNamesAreUniquePerNamespace) {
  Graph graph;
  ASSERT_TRUE(graph.add_pattern(*Pattern::make("email", "crm", "@")));
  ASSERT_TRUE(graph.add_pattern(*Pattern::make("email", "erp", "@")));
  Pattern same_name_other_id = *Pattern::make("email", "crm", "x");
  // Giving the pattern a new id means the duplicate-id check cannot be the one that fires; only
  // the name check can.
  same_name_other_id.id = concept_id("crm", "other");
  EXPECT_EQ(error_of(graph.add_pattern(same_name_other_id)),
            "Pattern 'email' already declared in namespace 'crm'");
  EXPECT_EQ(graph.pattern_count(), 2u);
}

// The names are neither sorted nor grouped by case, so any sorting by the store would change the
// order seen.
TEST(GraphStoreQueries, CollectionsKeepInsertionOrder) {
  Graph graph;
  std::vector<std::string> names = {"Zeta", "alpha", "Mid", "beta", "Alpha"};
  for (const std::string& name : names) ASSERT_TRUE(graph.add_entity(Entity::make(name)));
  std::vector<std::string> seen;
  for (const Entity& entity : graph.all_entities()) seen.push_back(entity.name);
  EXPECT_EQ(seen, names);
  // Indexed access must follow the same insertion order as iteration.
  for (size_t index = 0; index < names.size(); ++index)
    EXPECT_EQ(graph.all_entities()[index].name, names[index]);
}

TEST(GraphStoreQueries, NameLookupsReturnTheFirstMatch) {
  Graph graph;
  Entity in_b = Entity::make("Customer", "b");
  Entity in_a = Entity::make("Customer", "a");
  ASSERT_TRUE(graph.add_entity(in_b));
  ASSERT_TRUE(graph.add_entity(in_a));
  ASSERT_TRUE(graph.add_role(Role::make("Buyer", "x")));
  ASSERT_TRUE(graph.add_role(Role::make("Buyer", "y")));
  ASSERT_TRUE(graph.add_resource(Resource::make("Cash", kilogram(), "z")));
  // in_b was inserted first, so it is returned even though namespace "a" would sort earlier.
  EXPECT_EQ(graph.find_entity_by_name("Customer"), in_b.id);
  // Name lookup is case-sensitive: "customer" matches nothing.
  EXPECT_EQ(graph.find_entity_by_name("customer"), std::nullopt);
  EXPECT_EQ(graph.find_role_by_name("Buyer"), concept_id("x", "Buyer"));
  EXPECT_EQ(graph.find_resource_by_name("Cash"), concept_id("z", "Cash"));
  EXPECT_EQ(graph.find_resource_by_name("Customer"), std::nullopt);
  // This compares pointers, so the namespace lookup must return the same stored record that
  // get_entity returns.
  EXPECT_EQ(graph.find_entity_in_namespace("Customer", "a"), graph.get_entity(in_a.id));
  EXPECT_EQ(graph.find_entity_in_namespace("Customer", "c"), nullptr);
}

// 300 namespaces, each holding one "Order" entity and one "email" pattern, test lookups by name
// plus namespace at a size where a plain scan of same-named records no longer applies.
TEST(GraphStoreQueries, LookupsByNamespaceTellManySameNamedRecordsApart) {
  Graph graph;
  std::vector<ConceptId> orders;
  for (int index = 0; index < 300; ++index) {
    const std::string space = fmt::format("ns{}", index);
    Entity order = Entity::make("Order", space);
    orders.push_back(order.id);
    ASSERT_TRUE(graph.add_entity(order));
    ASSERT_TRUE(graph.add_pattern(*Pattern::make("email", space, "@")));
  }
  for (int index = 0; index < 300; ++index) {
    const std::string space = fmt::format("ns{}", index);
    EXPECT_EQ(graph.find_entity_in_namespace("Order", space), graph.get_entity(orders[index]));
    Pattern again = *Pattern::make("email", space, "x");
    again.id = concept_id(space, "other");
    // The name clash must be caught in each namespace i, with that namespace in the message.
    EXPECT_EQ(error_of(graph.add_pattern(again)),
              fmt::format("Pattern 'email' already declared in namespace '{}'", space));
  }
  // The same characters split differently between namespace and name are another place.
  ASSERT_TRUE(graph.add_entity(Entity::make("s1Order", "n")));
  // Namespace "n" with name "s1Order" joins to the same characters as "ns1" with "Order". The
  // lookup must still return orders[1], so the key must keep namespace and name apart.
  EXPECT_EQ(graph.find_entity_in_namespace("Order", "ns1"), graph.get_entity(orders[1]));
  // ns300 was never created, since indices run 0 to 299.
  EXPECT_EQ(graph.find_entity_in_namespace("Order", "ns300"), nullptr);
  EXPECT_EQ(graph.find_entity_in_namespace("Orders", "ns0"), nullptr);
  // Without a namespace, the first inserted match wins, which is the entity in ns0.
  EXPECT_EQ(graph.find_entity_by_name("Order"), orders[0]);
  EXPECT_EQ(graph.pattern_count(), 300u);
}

TEST(GraphStoreQueries, FlowsByEndpointMatchAFullScan) {
  Graph graph;
  Resource cash = Resource::make("Cash", kilogram());
  ASSERT_TRUE(graph.add_resource(cash));
  std::vector<ConceptId> entities;
  for (int index = 0; index < 7; ++index) {
    Entity entity = Entity::make(fmt::format("E{}", index));
    entities.push_back(entity.id);
    ASSERT_TRUE(graph.add_entity(entity));
  }
  for (int index = 0; index < 200; ++index) {
    // The source index is 3*i mod 7 and the target index is 5*i+1 mod 7. For example, i=1 gives E3
    // to E6. Index 3 gives E2 to E2, a self-loop that must appear in both lists.
    const ConceptId& from = entities[(index * 3) % 7];
    const ConceptId& to = entities[(index * 5 + 1) % 7];
    ASSERT_TRUE(graph.add_flow(Flow::make(cash.id, from, to, Decimal::from_int(index))));
  }
  for (const ConceptId& entity : entities) {
    std::vector<const Flow*> expected_from, expected_to;
    // The expected lists are built in all_flows order. Since pointers are compared, the endpoint
    // index must return pointers into the same storage, in insertion order.
    for (const Flow& flow : graph.all_flows()) {
      if (flow.from_id == entity) expected_from.push_back(&flow);
      if (flow.to_id == entity) expected_to.push_back(&flow);
    }
    EXPECT_EQ(graph.flows_from(entity), expected_from);
    EXPECT_EQ(graph.flows_to(entity), expected_to);
  }
}

TEST(GraphStoreQueries, StoredRecordsStayPutWhileTheGraphGrows) {
  Graph graph;
  Entity first = Entity::make("First");
  ASSERT_TRUE(graph.add_entity(first));
  // This pointer is taken before 5000 more inserts. It must stay equal afterwards, so growth must
  // never move stored records, as a plain std::vector could.
  const Entity* stored = graph.get_entity(first.id);
  for (int index = 0; index < 5000; ++index)
    ASSERT_TRUE(graph.add_entity(Entity::make(std::to_string(index))));
  EXPECT_EQ(stored, graph.get_entity(first.id));
  EXPECT_EQ(stored->name, "First");
  // A missing id gives nullptr from get_entity and false from has_entity.
  EXPECT_EQ(graph.get_entity(concept_id("default", "Nobody")), nullptr);
  EXPECT_FALSE(graph.has_entity(concept_id("default", "Nobody")));
}

TEST(GraphStoreQueries, CopiesAreIndependentAndIndexed) {
  SmallGraph small;
  // Copy construction must copy both the records and the indexes.
  Graph copy = small.graph;
  ASSERT_TRUE(copy.add_flow(small.flow(small.a.id, small.b.id, small.cash.id)));
  ASSERT_TRUE(copy.add_entity(Entity::make("C")));
  // The original graph is unaffected by what is added to the copy.
  EXPECT_EQ(small.graph.flow_count(), 0u);
  EXPECT_EQ(small.graph.find_entity_by_name("C"), std::nullopt);
  EXPECT_EQ(copy.find_entity_by_name("A"), small.a.id);
  EXPECT_EQ(copy.flows_from(small.a.id).size(), 1u);
  // The copy's endpoint index must point into the copy's own flow storage, not into the
  // original's.
  EXPECT_EQ(copy.flows_from(small.a.id)[0], &*copy.all_flows().begin());
}

TEST(GraphStoreQueries, RoleNamesOfAnEntityWithoutRolesIsEmpty) {
  SmallGraph small;
  // An entity with no roles gets an empty list, and with no role assignments at all the mapping is
  // empty.
  EXPECT_TRUE(small.graph.role_names_of(small.a.id).empty());
  EXPECT_TRUE(small.graph.entity_roles().empty());
}

TEST(GraphStoreAssociation, AppendsDuplicatesAndReplacesNonArrays) {
  SmallGraph small;
  Json expected_item = {{"target", small.b.id.to_string()}, {"type", "owns"}};
  // Adding the same association twice stores two identical items. No deduplication is expected.
  ASSERT_TRUE(small.graph.add_association(small.a.id, small.b.id, "owns"));
  ASSERT_TRUE(small.graph.add_association(small.a.id, small.b.id, "owns"));
  const Json* associations = find_attribute(small.graph.get_entity(small.a.id)->attributes, "associations");
  ASSERT_NE(associations, nullptr);
  EXPECT_EQ(util::write_json_compact(*associations),
            util::write_json_compact(Json::array({expected_item, expected_item})));
  // Only the source entity gains the attribute; the destination is untouched.
  EXPECT_TRUE(small.graph.get_entity(small.b.id)->attributes.empty());
}

TEST(GraphStoreAssociation, StartsFromTheExistingValue) {
  struct Case {
    std::optional<Json> existing;
    std::string expected;
  };
  // An absent, string, object or null value is replaced by a one-item array. An existing array
  // keeps its items and gets the new one appended.
  const Case cases[] = {
      {std::nullopt, R"([{"target":"@","type":"t"}])"},
      {Json("text"), R"([{"target":"@","type":"t"}])"},
      {Json::object({{"k", 1}}), R"([{"target":"@","type":"t"}])"},
      {Json(nullptr), R"([{"target":"@","type":"t"}])"},
      {Json::array({1, "x"}), R"([1,"x",{"target":"@","type":"t"}])"},
  };
  for (const Case& item : cases) {
    Graph graph;
    Entity owner = Entity::make("Owner");
    // This unrelated attribute is checked afterwards to show that other attributes survive the
    // update.
    owner.attributes["other"] = 5;
    if (item.existing) owner.attributes["associations"] = *item.existing;
    Entity owned = Entity::make("Owned");
    ASSERT_TRUE(graph.add_entity(owner));
    ASSERT_TRUE(graph.add_entity(owned));
    ASSERT_TRUE(graph.add_association(owner.id, owned.id, "t"));
    std::string expected = item.expected;
    // The '@' in the expected text is replaced by the owned entity's id string.
    expected.replace(expected.find('@'), 1, owned.id.to_string());
    const AttributeMap& attributes = graph.get_entity(owner.id)->attributes;
    EXPECT_EQ(util::write_json_compact(attributes.at("associations")), expected);
    EXPECT_EQ(attributes.at("other"), 5);
  }
}

TEST(GraphStoreAssociation, UnknownEndsFailWithoutChanges) {
  SmallGraph small;
  ConceptId unknown = concept_id("default", "Nobody");
  // The source is checked first, so with both ends unknown the source message appears.
  EXPECT_EQ(error_of(small.graph.add_association(unknown, unknown, "t")), "Source entity not found");
  EXPECT_EQ(error_of(small.graph.add_association(small.a.id, unknown, "t")), "Destination entity not found");
  // A resource id is not accepted as the destination, because only entities count.
  EXPECT_EQ(error_of(small.graph.add_association(small.a.id, small.cash.id, "t")),
            "Destination entity not found");
  // No attributes on A after the failures: a failed add with a valid source writes nothing.
  EXPECT_TRUE(small.graph.get_entity(small.a.id)->attributes.empty());
}

// Keys kept beside the index, as a collection keeps them in its records.
struct KeyedChains {
  // keys[p] holds the key appended at position p. The index stores only hashes and positions, and
  // uses the has() predicate to confirm which key a position holds.
  std::vector<std::string> keys;
  ChainIndex index;
  static uint64_t hash_of(const std::string& key) { return std::hash<std::string>{}(key); }
  // The predicate captures the key by value and compares strings, so two keys that share a hash
  // are still told apart.
  auto has(const std::string& key) const {
    return [this, key](size_t position) { return keys[position] == key; };
  }
  void append(const std::string& key) {
    keys.push_back(key);
    // The position passed is the slot just filled, so positions run 0, 1, 2, and so on, in step
    // with keys.
    index.append(hash_of(key), keys.size() - 1, has(key));
  }
  void remove_last() {
    // The index is updated before pop_back, because the predicate reads keys[position] for the
    // last key, which must still be there.
    index.remove_last(hash_of(keys.back()), has(keys.back()));
    keys.pop_back();
  }
  std::vector<size_t> chain(const std::string& key) const {
    std::vector<size_t> positions;
    // first gives the earliest position of the key and next follows on to later ones until kEnd.
    // The tests expect positions in ascending order.
    for (size_t p = index.first(hash_of(key), has(key)); p != ChainIndex::kEnd; p = index.next(p)) {
      positions.push_back(p);
    }
    return positions;
  }
};

TEST(GraphStoreChainIndex, RemoveLastRestoresTheChains) {
  KeyedChains chains;
  // After these appends, "a" holds positions 0, 2 and 3, and "b" holds position 1. remove_last
  // drops position 3.
  for (const char* key : {"a", "b", "a", "a"}) chains.append(key);
  chains.remove_last();
  EXPECT_EQ(chains.chain("a"), (std::vector<size_t>{0, 2}));
  // "c" takes position 3 and is then removed, so no chain for it may remain.
  chains.append("c");
  chains.remove_last();
  EXPECT_TRUE(chains.chain("c").empty());
  chains.append("a");  // the chain grows again from its restored end
  EXPECT_EQ(chains.chain("a"), (std::vector<size_t>{0, 2, 3}));
  EXPECT_EQ(chains.chain("b"), (std::vector<size_t>{1}));
}

// Three rounds give each key positions k, k+3000 and k+6000. Removing the last 3000 entries undoes
// the whole third round.
TEST(GraphStoreChainIndex, ManyKeysSurviveGrowthAndRemoval) {
  // Enough distinct keys to double the table several times; removing the last key of a
  // probe run must leave every other key reachable.
  KeyedChains chains;
  for (int round = 0; round < 3; ++round) {
    for (int key = 0; key < 3000; ++key) chains.append(std::to_string(key));
  }
  for (int removed = 0; removed < 3000; ++removed) chains.remove_last();
  for (int key = 0; key < 3000; ++key) {
    EXPECT_EQ(chains.chain(std::to_string(key)), (std::vector<size_t>{size_t(key), size_t(key) + 3000}));
  }
  // "3000" was never appended, since keys run 0 to 2999.
  EXPECT_TRUE(chains.chain("3000").empty());
}

TEST(GraphStoreIdIndex, EraseKeepsOtherIdsReachable) {
  IdIndex index;
  std::vector<ConceptId> ids;
  for (int n = 0; n < 5000; ++n) {
    ids.push_back(concept_id("default", std::to_string(n)));
    index.insert(ids.back(), static_cast<size_t>(n));
  }
  // Every even id is erased, leaving 2500. Each odd id must still map to its own number.
  for (int n = 0; n < 5000; n += 2) index.erase(ids[n]);
  EXPECT_EQ(index.size(), 2500u);
  for (int n = 0; n < 5000; ++n) {
    std::optional<size_t> found = index.find(ids[n]);
    if (n % 2 == 0) {
      EXPECT_FALSE(found) << n;
    } else {
      EXPECT_EQ(found, std::optional<size_t>(n));
    }
  }
}

}  // namespace
}  // namespace kiv::graph
