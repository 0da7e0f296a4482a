// Concept ids, semantic versions and the primitive records.
#include <gtest/gtest.h>

#include "graph/concept_id.h"
#include "graph/primitives/concept_change.h"
#include "graph/primitives/entity.h"
#include "graph/primitives/flow.h"
#include "graph/primitives/instance.h"
#include "graph/primitives/mapping.h"
#include "graph/primitives/pattern.h"
#include "graph/primitives/projection.h"
#include "graph/primitives/relation.h"
#include "graph/primitives/resource.h"
#include "graph/primitives/resource_instance.h"
#include "graph/primitives/role.h"
#include "graph/semantic_version.h"
#include "graph/target_format.h"

namespace kiv::graph {
namespace {

// The id is a version-5 UUID over a namespace and a name. Entity::make without a namespace lands
// in "default", so its id equals concept_id("default", ...) but differs from the one made in
// "sales".
TEST(ConceptId, IsAVersion5UuidOverNamespaceAndName) {
  // Reference value from Python's uuid.uuid5.
  EXPECT_EQ(concept_id("default", "Customer").to_string(), "870d251a-48af-59d2-b9e6-6b39785d0519");
  EXPECT_EQ(concept_id("default", "Customer"), Entity::make("Customer").id);
  EXPECT_NE(concept_id("sales", "Customer"), Entity::make("Customer").id);
  EXPECT_EQ(concept_id("default", "Customer").version(), 5);
}

// Each kind of primitive hashes only its namespace and name. An entity, role, resource, pattern,
// mapping and projection all named "Cash" in "finance" therefore share one id, and the id alone
// cannot tell them apart.
TEST(ConceptId, DoesNotEncodeTheKind) {
  Entity entity = Entity::make("Cash", "finance");
  EXPECT_EQ(Role::make("Cash", "finance").id, entity.id);
  EXPECT_EQ(Resource::make("Cash", Unit{}, "finance").id, entity.id);
  // Pattern::make returns an expected-style result because the regex can fail to compile, hence
  // the arrow.
  EXPECT_EQ(Pattern::make("Cash", "finance", "x")->id, entity.id);
  EXPECT_EQ(Mapping::make("Cash", "finance", TargetFormat::Kg, {}).id, entity.id);
  EXPECT_EQ(Projection::make("Cash", "finance", TargetFormat::Sbvr, {}).id, entity.id);
}

// An instance id hashes the entity type and the name joined as "Type:name" in the instance's
// namespace. The same name under two types gives two ids, and a new instance starts with no
// fields.
TEST(Instance, IdHashesEntityTypeAndName) {
  Instance customer = Instance::make("alice", "Customer", "crm");
  Instance vendor = Instance::make("alice", "Vendor", "crm");
  EXPECT_NE(customer.id, vendor.id);
  EXPECT_EQ(customer.id, concept_id("crm", "Customer:alice"));
  EXPECT_TRUE(customer.fields.empty());
}

// Flows and resource instances get random version-4 UUIDs, so two identical calls still give two
// ids. A flow made without a namespace records "default".
TEST(Flow, EveryFlowGetsAFreshRandomId) {
  ConceptId resource = concept_id("default", "Cash");
  ConceptId from = concept_id("default", "A");
  ConceptId to = concept_id("default", "B");
  Flow first = Flow::make(resource, from, to, util::Decimal::from_int(5));
  Flow second = Flow::make(resource, from, to, util::Decimal::from_int(5));
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ(first.id.version(), 4);
  EXPECT_EQ(first.namespace_name, "default");
  EXPECT_NE(ResourceInstance::make(resource, from).id, ResourceInstance::make(resource, from).id);
}

TEST(ConceptChange, AlwaysInTheDefaultNamespace) {
  // This change shares its id with an entity "Customer" made without a namespace.
  ConceptChange change = ConceptChange::make("Customer", "1.0.0", "2.0.0", "migrate", true);
  EXPECT_EQ(change.id, concept_id("default", "Customer"));
}

TEST(Relation, OptionalViaFlow) {
  Relation relation = Relation::make("pays", "default", concept_id("default", "Payer"), "pays",
                                     concept_id("default", "Payee"));
  // A relation made without a flow has no via_flow_id, and its id hashes its own name rather than
  // its endpoints.
  EXPECT_FALSE(relation.via_flow_id.has_value());
  EXPECT_EQ(relation.id, concept_id("default", "pays"));
}

// set_attribute overwrites an existing key even with a value of another type, here 3 and then
// "gold". find_attribute returns a pointer, which is null when the key is missing.
TEST(Attributes, SetReplacesAndFindReturnsNullWhenAbsent) {
  Entity entity = Entity::make("E");
  set_attribute(entity.attributes, "tier", 3);
  set_attribute(entity.attributes, "tier", "gold");
  // ASSERT rather than EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(find_attribute(entity.attributes, "tier"), nullptr);
  EXPECT_EQ(*find_attribute(entity.attributes, "tier"), "gold");
  EXPECT_EQ(find_attribute(entity.attributes, "missing"), nullptr);
}

// matches searches anywhere in the text and is case-sensitive. A copied Pattern still matches, so
// a copy keeps a working compiled regex.
TEST(Pattern, CompilesWithRe2AndSearchesUnanchored) {
  auto pattern = Pattern::make("sku", "default", "[A-Z]{3}-\\d+");
  ASSERT_TRUE(pattern.has_value());
  EXPECT_TRUE(pattern->matches("item ABC-12 ok"));
  EXPECT_FALSE(pattern->matches("abc-12"));
  Pattern copy = *pattern;
  EXPECT_TRUE(copy.matches("XYZ-1"));
}

TEST(Pattern, InvalidRegexNamesThePattern) {
  auto pattern = Pattern::make("broken", "default", "(");
  ASSERT_FALSE(pattern.has_value());
  // rfind at position 0 returning 0 is a starts-with check. The next check requires some text
  // after the prefix.
  EXPECT_EQ(pattern.error().message.rfind("Invalid regex for pattern 'broken': ", 0), 0u)
      << pattern.error().message;
  EXPECT_GT(pattern.error().message.size(), std::string("Invalid regex for pattern 'broken': ").size());
}

TEST(SemanticVersion, ParseAndPrint) {
  struct Case {
    const char* text;
    const char* result;  // the printed version or the error
  };
  // Leading zeros are accepted and dropped, so "01" prints as 1. 4294967295 is accepted as a part
  // and one more is refused. A wrong number of parts gives the format message; otherwise the error
  // names the first bad part from the left.
  const Case cases[] = {
      {"1.2.3", "1.2.3"},
      {"0.0.0", "0.0.0"},
      {"4294967295.1.01", "4294967295.1.1"},
      {"1.2", "Version must be in format major.minor.patch"},
      {"1.2.3.4", "Version must be in format major.minor.patch"},
      {"", "Version must be in format major.minor.patch"},
      {"1.x.3", "Invalid minor version"},
      {"4294967296.0.0", "Invalid major version"},
      {"1.2.", "Invalid patch version"},
      {"-1.2.3", "Invalid major version"},
      {"1. 2.3", "Invalid minor version"},
      {"x.y.z", "Invalid major version"},
  };
  for (const Case& c : cases) {
    auto version = SemanticVersion::parse(c.text);
    // One comparison covers both outcomes: the printed version on success, the error message on
    // failure.
    EXPECT_EQ(version ? version->to_string() : version.error().message, c.result) << c.text;
  }
}

TEST(TargetFormat, NamesInOrder) {
  // Each enumerator prints as its own name.
  EXPECT_EQ(target_format_name(TargetFormat::Calm), "Calm");
  EXPECT_EQ(target_format_name(TargetFormat::Kg), "Kg");
  EXPECT_EQ(target_format_name(TargetFormat::Sbvr), "Sbvr");
  EXPECT_EQ(target_format_name(TargetFormat::Protobuf), "Protobuf");
}

}  // namespace
}  // namespace kiv::graph
