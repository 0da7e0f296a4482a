// Normalization, canonical keys and stable hashes of trees a million nodes deep, on a
// small stack; and the canonical key texts.
#include <pthread.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "policy/normalization/canonical_key.h"
#include "policy/normalization/normalize.h"
#include "policy/normalization/stable_hash.h"
#include "policy/render.h"

namespace kiv::policy {
namespace {

using E = Expression;
using util::Json;

void run_on_small_stack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  auto trampoline = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(PolicyNormalization, CanonicalKeys) {
  const std::pair<E, std::string> cases[] = {
      {E::literal(Json::object({{"b", 1}, {"a", "x"}})), R"(Lit({"a":"x","b":1}))"},
      {E::quantity_literal(util::Decimal::parse("1.50").value(), "kg"), "Quant(1.50, kg)"},
      {E::interval_literal("s", "e"), "Int(s, e)"},
      {E::binary(BinaryOp::GreaterThan, E::variable("x"), E::time_literal("t")),
       "Bin(GreaterThan, Var(x), Time(t))"},
      {E::unary(UnaryOp::Negate, E::member_access("o", "m")), "Un(Negate, Mem(o, m))"},
      {E::cast(E::variable("x"), "kg"), "Cast(Var(x), kg)"},
      {E::quantifier(Quantifier::ExistsUnique, "f", E::variable("flows"), E::variable("c")),
       "Quant(ExistsUnique, f, Var(flows), Var(c))"},
      {E::group_by("f", E::variable("flows"), std::nullopt, E::variable("k"), E::variable("c")),
       "Group(f, Var(flows), None, Var(k), Var(c))"},
      {E::group_by("f", E::variable("flows"), E::variable("w"), E::variable("k"), E::variable("c")),
       "Group(f, Var(flows), Var(w), Var(k), Var(c))"},
      {E::aggregation(AggregateFunction::Sum, E::variable("flows"), "q", std::nullopt),
       "Agg(Sum, Var(flows), q, None)"},
      {E::aggregation(AggregateFunction::Count, E::variable("flows"), std::nullopt, E::variable("w")),
       "Agg(Count, Var(flows), None, Var(w))"},
      {E::aggregation_comprehension(AggregateFunction::Avg, "f", E::variable("flows"),
                                    WindowSpec{7, "d\"\\\n"}, E::variable("p"), E::variable("v"), "kg"),
       R"(AggComp(Avg, f, Var(flows), WindowSpec { duration: 7, unit: "d\"\\\n" }, Var(p), Var(v), kg))"},
      {E::aggregation_comprehension(AggregateFunction::Min, "f", E::variable("flows"), std::nullopt,
                                    E::variable("p"), E::variable("v"), std::nullopt),
       "AggComp(Min, f, Var(flows), None, Var(p), Var(v), None)"},
  };
  for (const auto& [expression, key] : cases) EXPECT_EQ(canonical_key(expression), key);
}

TEST(PolicyNormalization, MillionNodeTreesOnASmallStack) {
  constexpr size_t kDepth = 1'000'000;
  run_on_small_stack([] {
    // NOT NOT ... (x > 1): pairs of negations vanish, one left flips the comparison
    E negations = E::binary(BinaryOp::GreaterThan, E::variable("x"), E::literal(Json(1)));
    for (size_t level = 0; level < kDepth + 1; ++level)
      negations = E::unary(UnaryOp::Not, std::move(negations));
    const uint64_t deep_hash = stable_hash(negations);
    EXPECT_EQ(stable_hash(negations), deep_hash);
    EXPECT_EQ(canonical_key(negations).size(), (kDepth + 1) * std::string("Un(Not, )").size() +
                                                   std::string("Bin(GreaterThan, Var(x), Lit(1))").size());
    EXPECT_EQ(render(normalize(std::move(negations))), "(x <= 1)");

    // a left-deep chain of minus nodes (not flattened) a million levels deep
    E chain = E::variable("v");
    for (size_t level = 0; level < kDepth; ++level) {
      chain = E::binary(BinaryOp::Minus, std::move(chain), E::literal(Json(1)));
    }
    NormalizedExpression normalized = normalized_expression(chain);
    EXPECT_EQ(normalized.expression, chain);
    EXPECT_EQ(normalized.stable_hash, stable_hash(chain));
  });
}

TEST(PolicyNormalization, LongFlattenedChainsAreSorted) {
  // two thousand operands of one OR, given in reverse key order
  E chain = E::variable("v1999");
  for (int index = 1998; index >= 0; --index) {
    char name[8];
    std::snprintf(name, sizeof name, "v%04d", index);
    chain = E::binary(BinaryOp::Or, std::move(chain), E::variable(name));
  }
  E normalized = normalize(chain);
  const std::string rendered = render(normalized);
  EXPECT_TRUE(rendered.starts_with(std::string(1999, '(') + "v0000 OR v0001)")) << rendered.substr(0, 80);
  EXPECT_TRUE(rendered.ends_with("OR v1999)"));
}

TEST(PolicyNormalization, HashText) {
  EXPECT_EQ(hash_text(0), "0x0000000000000000");
  EXPECT_EQ(hash_text(0xABCDEF0123456789ULL), "0xabcdef0123456789");
}

}  // namespace
}  // namespace kiv::policy
