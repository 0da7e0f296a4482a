// Reading records from JSON text: shapes, defaults, and the exact error texts.
#include <gtest/gtest.h>

#include <array>

#include <nlohmann/json.hpp>

#include "util/debug_string.h"
#include "util/json_record.h"

namespace kiv::util {
namespace {

using Node = JsonRecordReader::NodeIndex;

// Read by read_limit from either an object or a two-element array. The array form takes `name`
// then `value`, which is the binding order in read_limit's table, so `["b", 7]` fills both fields.
struct Limit {
  std::string name;
  uint32_t value = 0;
};

// The seven fields map one-to-one onto source_fields(). In the array form the elements must follow
// that table's order. `kind` stores the position of the matched name in kKinds rather than the
// text.
struct Source {
  std::string id;
  size_t kind = 0;
  std::optional<std::string> owner;
  bool required = false;
  std::vector<Limit> limits;
  std::map<std::string, int64_t> weights;
  Json extra;
};

// read_enum returns the index of the matching name, so "attested" reads as 2. Reordering or
// inserting names changes stored `kind` values and the "expected one of" list in error messages.
constexpr std::array<std::string_view, 3> kKinds = {"caller_supplied", "runtime_observed", "attested"};

RecordResult<Limit> read_limit(const JsonRecordReader& reader, Node node) {
  // The static table is built on the first call and reused. Its order fixes the array-form
  // positions, so `["x"]` fails with "expected struct Limit with 2 elements".
  static const std::array<RecordField<Limit>, 2> fields = {
      bind_field("name", FieldPresence::Required, &Limit::name, field_readers::string),
      bind_field("value", FieldPresence::Required, &Limit::value, field_readers::u32),
  };
  // "Limit" is the name that error messages use, as in "expected struct Limit".
  return read_record<Limit>(reader, node, "Limit", fields);
}

const std::array<RecordField<Source>, 7>& source_fields() {
  // Presence decides what an absent key means. Required fields fail with "missing field", Optional
  // fields stay empty (null does too), and Default fields keep the struct's initial value.
  static const std::array<RecordField<Source>, 7> fields = {
      bind_field("id", FieldPresence::Required, &Source::id, field_readers::string),
      bind_field("kind", FieldPresence::Required, &Source::kind,
                 [](const JsonRecordReader& r, Node n) { return r.read_enum(n, kKinds); }),
      bind_field("owner", FieldPresence::Optional, &Source::owner, field_readers::string),
      bind_field("required", FieldPresence::Default, &Source::required, field_readers::boolean),
      bind_field("limits", FieldPresence::Default, &Source::limits,
                 [](const JsonRecordReader& r, Node n) {
                   // read_list calls the element reader once per item and stops at the first
                   // failure. An object where a list belongs fails with "expected a sequence".
                   return r.read_list<Limit>(n, [&](Node e) { return read_limit(r, e); });
                 }),
      bind_field("weights", FieldPresence::Default, &Source::weights,
                 [](const JsonRecordReader& r, Node n) {
                   // Keys repeated inside this map do not fail: the reading test gets 4 for `"w"`
                   // from `{"w": -3, "w": 4}`. A repeated record field does fail with "duplicate
                   // field".
                   return r.read_map<int64_t>(n, [&](Node e) { return r.read_i64(e); });
                 }),
      bind_field("extra", FieldPresence::Optional, &Source::extra, field_readers::json),
  };
  // A reference to the static table is returned, so every read_source call shares one table and
  // nothing is copied.
  return fields;
}

RecordResult<Source> read_source(std::string_view text) {
  // Parsing and record reading both go through this call. Syntax errors come back in the same
  // message form, as the EOF case below shows.
  return read_record_text<Source>(text, "Source", source_fields());
}

TEST(JsonRecord, ReadsFieldsInAnyOrderWithDefaultsAndUnknownKeys) {
  // Covers keys in any order, an unknown key with nested content, `owner: null`, a missing
  // Default, a Limit in object form and one in array form, and a repeated map key.
  auto source = read_source(
      R"({"kind": "attested", "ignored": [1, {"x": 2}], "id": "s1", "owner": null,
          "limits": [{"value": 5, "name": "a"}, ["b", 7]], "weights": {"w": -3, "w": 4},
          "extra": {"b": 1, "a": [true]}})");
  // The streamed message is evaluated only when the assertion fails, and then the result holds an
  // error to print.
  ASSERT_TRUE(source.has_value()) << source.error().message;
  EXPECT_EQ(source->id, "s1");
  EXPECT_EQ(source->kind, 2u);
  EXPECT_FALSE(source->owner.has_value());
  EXPECT_FALSE(source->required);
  ASSERT_EQ(source->limits.size(), 2u);
  EXPECT_EQ(source->limits[1].name, "b");
  EXPECT_EQ(source->limits[1].value, 7u);
  EXPECT_EQ(source->weights.at("w"), 4);
  // `extra` is kept as raw JSON, and writing it orders keys by byte, so `b` before `a` in the
  // input comes out as `a` then `b`.
  EXPECT_EQ(write_json_compact(source->extra), R"({"a":[true],"b":1})");
}

TEST(JsonRecord, ArrayFormNeedsEveryField) {
  // All seven positions are filled, including `null` for the Optional `extra`. `true` lands in
  // `required` because it is the fourth binding.
  auto source = read_source(R"(["s", "caller_supplied", "me", true, [], {}, null])");
  ASSERT_TRUE(source.has_value()) << source.error().message;
  EXPECT_EQ(source->owner, "me");
  EXPECT_TRUE(source->required);
}

TEST(JsonRecord, ErrorTexts) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Positions follow one pattern in these cases. A scalar error points at the value's last
  // character (`5` in `{"id": 5` is column 8). A container error points at its opening bracket. A
  // missing field points at the object's closing brace. A duplicate points at the repeated key's
  // closing quote.
  const Case cases[] = {
      {R"({})", "missing field `id` at line 1 column 2"},
      {R"({"id": "a"})", "missing field `kind` at line 1 column 11"},
      {"{\"id\": \"a\",\n \"kind\": \"attested\", \"id\": \"b\"}",
       "duplicate field `id` at line 2 column 25"},
      {R"({"id": 5, "kind": "attested"})", "invalid type: integer `5`, expected a string at line 1 column 8"},
      {R"({"id": 5.0, "kind": "x"})",
       "invalid type: floating point `5.0`, expected a string at line 1 column 10"},
      {R"({"id": null})", "invalid type: null, expected a string at line 1 column 11"},
      {R"({"id": true})", "invalid type: boolean `true`, expected a string at line 1 column 11"},
      {R"({"id": [1]})", "invalid type: sequence, expected a string at line 1 column 7"},
      {R"({"id": {}})", "invalid type: map, expected a string at line 1 column 7"},
      {R"({"id": "a", "kind": "Attested"})",
       "unknown variant `Attested`, expected one of `caller_supplied`, `runtime_observed`, `attested` at "
       "line 1 "
       "column 30"},
      {R"({"id": "a", "kind": 1})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 21"},
      {R"({"id": "a", "kind": "attested", "required": "yes"})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 49"},
      {R"({"id": "a", "kind": "attested", "limits": [{"name": "x", "value": -1}]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 68"},
      {R"({"id": "a", "kind": "attested", "limits": [{"name": "x", "value": 4294967296}]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 76"},
      {R"({"id": "a", "kind": "attested", "limits": {}})",
       "invalid type: map, expected a sequence at line 1 column 42"},
      {R"({"id": "a", "kind": "attested", "limits": [3]})",
       "invalid type: integer `3`, expected struct Limit at line 1 column 44"},
      {R"({"id": "a", "kind": "attested", "limits": [["x"]]})",
       "invalid length 1, expected struct Limit with 2 elements at line 1 column 47"},
      {R"({"id": "a", "kind": "attested", "limits": [["x", 1, 2]]})",
       "trailing characters at line 1 column 53"},
      {R"({"id": "a", "kind": "attested", "weights": {"w": 1.5}})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 52"},
      {R"("text")", "invalid type: string \"text\", expected struct Source at line 1 column 6"},
      {R"({"id": "a\n"} x)", "trailing characters at line 1 column 15"},
      {R"({"id": 5, "id": 6})", "invalid type: integer `5`, expected a string at line 1 column 8"},
  };
  // ASSERT_FALSE ends the loop at the first case that unexpectedly reads, and the streamed input
  // names which case it was.
  for (const Case& c : cases) {
    auto source = read_source(c.text);
    ASSERT_FALSE(source.has_value()) << c.text;
    EXPECT_EQ(source.error().message, c.message) << c.text;
  }
}

// The expected-names phrasing depends on the count: one name stands alone, two are joined by "or",
// and three (as with kKinds) use "one of" with commas.
TEST(JsonRecord, VariantListsOfOneAndTwo) {
  JsonTree tree = *JsonTree::parse(R"("z")");
  JsonRecordReader reader(tree);
  constexpr std::array<std::string_view, 1> one = {"a"};
  constexpr std::array<std::string_view, 2> two = {"a", "b"};
  EXPECT_EQ(reader.read_enum(reader.root(), one).error().message,
            "unknown variant `z`, expected `a` at line 1 column 3");
  EXPECT_EQ(reader.read_enum(reader.root(), two).error().message,
            "unknown variant `z`, expected `a` or `b` at line 1 column 3");
}

TEST(JsonRecord, PositionsCountCharactersOnTheLine) {
  auto source = read_source("{\n  \"owner\": \"é€\", \"id\": 1}");
  ASSERT_FALSE(source.has_value());
  EXPECT_EQ(source.error().message, "invalid type: integer `1`, expected a string at line 2 column 24");
}

TEST(JsonRecord, IntegerRanges) {
  // The elements probe each bound. u64 max is the first, i64 min the second, 2^31 is one past i32
  // max, and `1e2` is a float despite its integer value.
  JsonTree tree = *JsonTree::parse(R"([18446744073709551615, -9223372036854775808, 2147483648, 1e2])");
  JsonRecordReader reader(tree);
  EXPECT_EQ(*reader.read_u64(tree.element(0, 0)), UINT64_MAX);
  EXPECT_EQ(reader.read_i64(tree.element(0, 0)).error().message,
            "invalid value: integer `18446744073709551615`, expected i64 at line 1 column 21");
  EXPECT_EQ(*reader.read_i64(tree.element(0, 1)), INT64_MIN);
  EXPECT_EQ(reader.read_i32(tree.element(0, 2)).error().message,
            "invalid value: integer `2147483648`, expected i32 at line 1 column 55");
  // A float is a type mismatch for integer readers even when its value is whole; it is shown as
  // `100.0`.
  EXPECT_EQ(reader.read_u64(tree.element(0, 3)).error().message,
            "invalid type: floating point `100.0`, expected u64 at line 1 column 60");
  // read_f64 accepts an integer node and converts it.
  EXPECT_EQ(*reader.read_f64(tree.element(0, 2)), 2147483648.0);
}

TEST(JsonRecord, TextErrorsComeFromTheReader) {
  // The text stops after the colon, so the parse error at column 7 (the space) is returned before
  // any field is read.
  auto source = read_source(R"({"id": )");
  ASSERT_FALSE(source.has_value());
  EXPECT_EQ(source.error().message, "EOF while parsing a value at line 1 column 7");
}

TEST(DebugString, QuotesAndEscapes) {
  EXPECT_EQ(debug_quoted("a\"b\\c\n\t\r"), R"("a\"b\\c\n\t\r")");
  EXPECT_EQ(debug_quoted(std::string_view("\0\x01\x7f", 3)), R"("\0\u{1}\u{7f}")");
  EXPECT_EQ(debug_quoted("é€'"), "\"é€'\"");
}

}  // namespace
}  // namespace kiv::util
