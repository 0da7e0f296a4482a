// The positioned tree and the plain reader read the same text the same way: equal values,
// equal error texts, and every node's place in the text.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "util/json.h"
#include "util/json_tree.h"

namespace kiv::util {
namespace {

// Rebuilds a value from the tree's own children (not from re-read text).
Json rebuild(const JsonTree& tree, uint32_t index) {
  // Arrays and objects are walked child by child through element() and member(); every other kind
  // is a leaf taken from value(). The result therefore checks the tree's child links apart from
  // its whole-value conversion.
  const JsonTree::Node& node = tree.node(index);
  if (node.kind == JsonTree::Kind::Array) {
    Json array = Json::array();
    for (uint32_t i = 0; i < node.child_count; ++i) array.push_back(rebuild(tree, tree.element(index, i)));
    return array;
  }
  if (node.kind == JsonTree::Kind::Object) {
    Json object = Json::object();
    for (uint32_t i = 0; i < node.child_count; ++i) {
      const JsonTree::Member& member = tree.member(index, i);
      // Assigning by key lets a later member with a repeated key overwrite the earlier one. This
      // matches the last-wins result that value() gives in the duplicate-key test.
      object[member.key] = rebuild(tree, member.value);
    }
    return object;
  }
  return tree.value(index);
}

TEST(JsonTree, AgreesWithTheReaderOnValues) {
  // The texts cover numbers past both 64-bit ends, escapes including a surrogate pair, a repeated
  // key and an empty key, deep nesting, raw multibyte UTF-8, and a bare string at the root.
  for (std::string text : {
           R"(null)",
           R"( [1, -2, 18446744073709551615, -9223372036854775809, 1.5e3, 0] )",
           R"({"a\"b": "x\u00e9\ud83d\ude00\n", "": [], "c": {}, "a\"b": true})",
           R"([[[[{"k": [false, null, "é€😀"]}]]]])",
           R"("plain")",
       }) {
    auto tree = JsonTree::parse(text);
    ASSERT_TRUE(tree.has_value()) << text;
    auto value = parse_json(text);
    // Both the child-by-child rebuild and the tree's own value() must equal the reader's result,
    // so a fault in either path shows up.
    EXPECT_TRUE(json_equal(rebuild(*tree, tree->root()), *value)) << text;
    EXPECT_TRUE(json_equal(tree->value(tree->root()), *value)) << text;
  }
}

TEST(JsonTree, AgreesWithTheReaderOnErrors) {
  // Each text fails in a different way: empty input, trailing commas, a missing colon or comma, an
  // unknown escape, a lone high surrogate, a huge exponent, a byte that is not UTF-8, a non-string
  // key, trailing content, a cut-off literal, 129 nested brackets, and text ending mid-object.
  for (std::string text : std::initializer_list<std::string>{
           "", "[1,]", "{\"a\" 1}", "{\"a\":1,}", "[1 2]", "\"\\x\"", "\"\\ud800\"", "1e999", "[\"\xff\"]",
           "{1:2}", "[1] x", "tru", std::string(129, '['), "{\"a\":[1,{\"b\":"}) {
    auto tree = JsonTree::parse(text);
    auto value = parse_json(text);
    ASSERT_FALSE(tree.has_value()) << text;
    ASSERT_FALSE(value.has_value()) << text;
    // Only the message text is compared, so the two readers must word their failures identically.
    EXPECT_EQ(tree.error().message, value.error().message) << text;
  }
}

TEST(JsonTree, KeepsPlacesDuplicatesAndDecodedStrings) {
  std::string text = R"({"k": "a\tb", "k": [10, "x"]})";
  JsonTree tree = *JsonTree::parse(text);
  const JsonTree::Node& root = tree.node(tree.root());
  // Both members keyed "k" stay as separate children; the tree does not merge duplicate keys.
  ASSERT_EQ(root.child_count, 2u);
  // The root's span covers the whole input because the text has no surrounding whitespace.
  EXPECT_EQ(tree.text_of(tree.root()), text);
  const JsonTree::Member& first = tree.member(tree.root(), 0);
  EXPECT_EQ(first.key, "k");
  // key_end is the offset just past the key's closing quote; here the prefix {"k" is 4 characters
  // long.
  EXPECT_EQ(text.substr(0, first.key_end), R"({"k")");
  // string_at gives the decoded string with a real tab, while text_of gives the raw source slice
  // that still holds the escape.
  EXPECT_EQ(tree.string_at(first.value), "a\tb");
  EXPECT_EQ(tree.text_of(first.value), R"("a\tb")");
  uint32_t array = tree.member(tree.root(), 1).value;
  EXPECT_EQ(tree.text_of(array), R"([10, "x"])");
  EXPECT_EQ(tree.text_of(tree.element(array, 0)), "10");
  EXPECT_EQ(tree.string_at(tree.element(array, 1)), "x");
  // Converting the whole tree to a value keeps only the last "k", so the compact output holds the
  // array.
  EXPECT_EQ(write_json_compact(tree.value(tree.root())), R"({"k":[10,"x"]})");
}

// Keys with escapes live in the tree's own storage: they must stay readable however many
// there are and after the tree is moved.
TEST(JsonTree, EscapedKeysStayValidAcrossGrowthAndMoves) {
  std::string text = "{";
  for (int i = 0; i < 3000; ++i) text += fmt::format("{}\"key\\u00e9{}\": {}", i ? "," : "", i, i);
  text += "}";
  auto parsed = JsonTree::parse(text);
  ASSERT_TRUE(parsed.has_value());
  // Moving the tree out of the parse result exercises the move; every key read after it must still
  // match.
  JsonTree tree = std::move(*parsed);
  ASSERT_EQ(tree.node(tree.root()).child_count, 3000u);
  for (uint32_t i = 0; i < 3000; ++i) {
    ASSERT_EQ(tree.member(tree.root(), i).key, fmt::format("key\u00e9{}", i)) << i;
  }
  // The root's value is an object with 3000 distinct keys, so no member was lost or merged.
  EXPECT_EQ(tree.value(tree.root()).size(), 3000u);
}

}  // namespace
}  // namespace kiv::util
