// The binary forms of serialization/: the byte reader's limits, JSON values and
// expressions of any depth, decimals at their bounds, and a parallel_for that stops.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "graph/graph.h"
#include "serialization/byte_stream.h"
#include "serialization/graph_codec.h"
#include "serialization/record_codec.h"
#include "serialization/value_codec.h"
#include "util/cancellation.h"
#include "workspace/parallel_for.h"

namespace kiv::serialization {
namespace {

using util::Json;

// Each number at its extreme must round-trip, with the reader ending exactly at the end of the
// data and no error.
TEST(ByteReader, VarintsAtTheirLimitsAndBeyond) {
  std::string out;
  ByteWriter writer(out);
  writer.varint(UINT64_MAX);
  writer.signed_varint(INT64_MIN);
  writer.signed_varint(INT64_MAX);
  ByteReader reader(out);
  EXPECT_EQ(reader.varint(), UINT64_MAX);
  EXPECT_EQ(reader.signed_varint(), INT64_MIN);
  EXPECT_EQ(reader.signed_varint(), INT64_MAX);
  EXPECT_TRUE(reader.ok() && reader.at_end());

  // Ten 0xff bytes plus a 0x01 make an eleven-byte number, which the reader refuses.
  const std::string eleven_bytes(10, '\xff');
  ByteReader too_long(eleven_bytes + '\x01');
  too_long.varint();
  EXPECT_EQ(too_long.error(), "a number is too long");
}

// The count promises a million items but only three bytes follow. The reader returns 0 and records
// the error before any item is read.
TEST(ByteReader, CountsCannotPromiseMoreThanTheDataHolds) {
  std::string out;
  ByteWriter(out).varint(1'000'000);
  ByteReader reader(out + "abc");
  EXPECT_EQ(reader.count(1), 0u);
  EXPECT_EQ(reader.error(), "a count is larger than the data");
  EXPECT_EQ(reader.byte(), 0);  // after a failure every read is zero
}

// Arrays nested `depth` deep around an object of every kind of number.
Json nested(size_t depth) {
  // The leaf object holds a signed integer, an unsigned one, a double, a non-ASCII string and
  // null, so the round trip can check that each number keeps its kind.
  Json value = Json::object({{"int", -1}, {"uint", 1u}, {"double", 1.0}, {"text", "é"}, {"null", nullptr}});
  for (size_t i = 0; i < depth; ++i) value = Json::array({std::move(value)});
  return value;
}

TEST(ValueCodec, JsonTravelsWithItsNumberKindsUpToTheDepthLimit) {
  // kMaxJsonDepth - 1 arrays around the object make kMaxJsonDepth containers in all, and that is
  // accepted. The failing case below adds two more arrays.
  const Json deep = nested(kMaxJsonDepth - 1);
  std::string out;
  ByteWriter writer(out);
  write_json(writer, deep);
  ByteReader reader(out);
  const Json back = read_json(reader);
  ASSERT_TRUE(reader.ok() && reader.at_end()) << reader.error();
  EXPECT_TRUE(util::json_equal(back, deep));
  const Json* leaf = &back;
  while (leaf->is_array()) leaf = &(*leaf)[0];
  EXPECT_TRUE((*leaf)["int"].is_number_integer() && (*leaf)["uint"].is_number_unsigned() &&
              (*leaf)["double"].is_number_float());

  std::string too_deep;
  ByteWriter too_deep_writer(too_deep);
  write_json(too_deep_writer, nested(kMaxJsonDepth + 1));
  ByteReader too_deep_reader(too_deep);
  read_json(too_deep_reader);
  EXPECT_EQ(too_deep_reader.error(), "a JSON value nests deeper than 1024 containers");
}

TEST(ValueCodec, DecimalsOutOfRangeAreRefused) {
  std::string out;
  ByteWriter writer(out);
  // Hand-written bytes give the decimal a scale of 29, and the reader must refuse it instead of
  // building a value.
  writer.byte(0);
  writer.byte(29);  // scale above 28
  writer.varint(1);
  writer.varint(0);
  ByteReader reader(out);
  read_decimal(reader);
  EXPECT_EQ(reader.error(), "a decimal is out of range");

  // The value named largest, negated, must come back identical, so the bound itself lies inside
  // the accepted range.
  const auto largest = util::Decimal::parse("79228162514264337593543950335");
  ASSERT_TRUE(largest);
  std::string again;
  ByteWriter again_writer(again);
  write_decimal(again_writer, largest->negated());
  ByteReader again_reader(again);
  EXPECT_TRUE(read_decimal(again_reader).identical(largest->negated()));
}

TEST(ValueCodec, AMillionNodeChainTravelsWithoutRecursion) {
  // Each step makes the old chain the left operand, so the tree is a million levels deep on one
  // side. encode, decode and == must all handle it, which is why they must not recurse per level.
  policy::Expression chain = policy::Expression::variable("x");
  for (int i = 0; i < 1'000'000; ++i) {
    chain = policy::Expression::binary(policy::BinaryOp::Plus, std::move(chain),
                                       policy::Expression::literal(Json(i)));
  }
  const std::string payload = encode(chain);
  auto back = decode<policy::Expression>(payload);
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(*back == chain);
}

TEST(ValueCodec, NodesWithoutTheirChildrenAreRefused) {
  std::string out;
  // The hand-built payload declares a binary node but ends before its operands. The reader must
  // notice the missing children instead of making a node from nothing.
  ByteWriter writer(out);
  writer.varint(1);
  writer.byte(static_cast<uint8_t>(policy::ExpressionKind::Binary));
  writer.byte(0);
  ByteReader reader(out);
  read_expression(reader);
  EXPECT_EQ(reader.error(), "an expression node lacks its children");
}

TEST(GraphCodec, RecordsThatBreakTheGraphsRulesAreRefused) {
  graph::Graph graph;
  graph::Entity a = graph::Entity::make("A");
  ASSERT_TRUE(graph.add_entity(a));
  std::string payload = encode(graph);
  // The same entity twice: write a graph body by hand with two copies.
  const std::string twice = seal(PayloadKind::Graph, [&](ByteWriter& out) {
    out.boolean(true);
    for (int i = 0; i < 5; ++i) out.varint(0);
    out.varint(0);  // dimensions
    out.varint(0);  // units
    out.varint(2);
    Codec<graph::Entity>::write(out, a);
    Codec<graph::Entity>::write(out, a);
    for (int i = 0; i < 12; ++i) out.varint(0);
  });
  auto refused = decode<graph::Graph>(twice);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("the graph refuses a record: Entity with ID ", 0), 0u) << refused.error();
  EXPECT_TRUE(decode<graph::Graph>(payload));
}

}  // namespace
}  // namespace kiv::serialization

namespace kiv::workspace {
namespace {

TEST(ParallelFor, EveryIndexOnceAndTheFirstFailureWins) {
  std::vector<std::atomic<int>> seen(1000);
  // Every one of the thousand counters must end at exactly one with four workers, so no index is
  // skipped or run twice.
  parallel_for(seen.size(), 4, [&](size_t index) { seen[index].fetch_add(1); });
  for (const auto& count : seen) EXPECT_EQ(count.load(), 1);
  // The exception thrown at index 42 reaches the caller as the same type.
  EXPECT_THROW(parallel_for(100, 3,
                            [](size_t index) {
                              if (index == 42) throw std::runtime_error("index 42");
                            }),
               std::runtime_error);
}

TEST(ParallelFor, TheCallersCancellationStopsEveryThread) {
  std::atomic<bool> stop{false};
  // The scope installs a callback that reads the stop flag, and check_cancellation in each task
  // consults it. Once the 1001st call sets the flag, the loop ends with OperationCancelled well
  // short of a million calls.
  util::CancellationScope scope([](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(); },
                                &stop);
  std::atomic<size_t> done{0};
  EXPECT_THROW(parallel_for(1'000'000, 3,
                            [&](size_t) {
                              if (done.fetch_add(1) == 1000) stop.store(true);
                              util::check_cancellation();
                            }),
               util::OperationCancelled);
  EXPECT_LT(done.load(), 1'000'000u);
}

}  // namespace
}  // namespace kiv::workspace
