// Tests for the JSON reader, writers, double formatting and structural equality.
#include "util/json.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "small_stack.h"

namespace kiv::util {
namespace {

using namespace std::string_literals;

// ---------------------------------------------------------------------------------------
// Reading

struct ParseCase {
  std::string text;
  Json expected;
  // The expected nlohmann kind is checked on its own, because json_equal treats signed and
  // unsigned integers as equal.
  Json::value_t type;
};

TEST(ParseJson, ReadsValuesWithTheirNumberKinds) {
  // Non-negative integers read as unsigned and negative ones as signed. Values outside the 64-bit
  // ranges become floats rather than errors. `-0` stays integer zero, while `1e-400` underflows to
  // 0.0 without an error.
  const std::vector<ParseCase> cases = {
      {"-1", Json(int64_t{-1}), Json::value_t::number_integer},
      {"-0", Json(int64_t{0}), Json::value_t::number_integer},
      {"-9223372036854775808", Json(std::numeric_limits<int64_t>::min()), Json::value_t::number_integer},
      {"-9223372036854775809", Json(-9223372036854775809.0), Json::value_t::number_float},
      {"0", Json(uint64_t{0}), Json::value_t::number_unsigned},
      {"1", Json(uint64_t{1}), Json::value_t::number_unsigned},
      {"18446744073709551615", Json(std::numeric_limits<uint64_t>::max()), Json::value_t::number_unsigned},
      {"18446744073709551616", Json(18446744073709551616.0), Json::value_t::number_float},
      {"1" + std::string(300, '0'), Json(1e300), Json::value_t::number_float},
      {"1.0", Json(1.0), Json::value_t::number_float},
      {"1e2", Json(100.0), Json::value_t::number_float},
      {"1E+2", Json(100.0), Json::value_t::number_float},
      {"-1e-2", Json(-0.01), Json::value_t::number_float},
      {"0.1", Json(0.1), Json::value_t::number_float},
      {"123.456e-2", Json(1.23456), Json::value_t::number_float},
      {"1.7976931348623157e308", Json(1.7976931348623157e308), Json::value_t::number_float},
      {"2.2250738585072011e-308", Json(2.2250738585072011e-308), Json::value_t::number_float},
      {"4.9e-324", Json(5e-324), Json::value_t::number_float},
      {"1e-400", Json(0.0), Json::value_t::number_float},
      // Correct rounding: halfway between 1 and the next double, rounded to even.
      {"1.00000000000000011102230246251565404236316680908203125", Json(1.0), Json::value_t::number_float},
      {"true", Json(true), Json::value_t::boolean},
      {"false", Json(false), Json::value_t::boolean},
      {"null", Json(nullptr), Json::value_t::null},
      {" \t\r\n[ 1 ,\n2 ]\r\n ", Json::array({1u, 2u}), Json::value_t::array},
      {"[]", Json::array(), Json::value_t::array},
      {"{}", Json::object(), Json::value_t::object},
      {R"({"a":[1,{"b":null}],"c":"d"})",
       Json::object({{"a", Json::array({1u, Json::object({{"b", nullptr}})})}, {"c", "d"}}),
       Json::value_t::object},
      {R"({"a":1,"b":2,"a":3})", Json::object({{"a", 3u}, {"b", 2u}}), Json::value_t::object},
      {R"("\" \\ \/ \b \f \n \r \t")", Json("\" \\ / \b \f \n \r \t"), Json::value_t::string},
      {R"("\u0041\u00e9\u20AC\uFFFF")", Json("A\u00e9\u20ac\uffff"), Json::value_t::string},
      {R"("\ud83d\ude00\uDBFF\uDFFF")", Json("\U0001F600\U0010FFFF"), Json::value_t::string},
      {R"("a\u0000b")", Json("a\0b"s), Json::value_t::string},
      {"\"\u00e9\u20ac\U0001F600 \x7f\"", Json("\u00e9\u20ac\U0001F600 \x7f"), Json::value_t::string},
      {R"({"\u00e9":1})", Json::object({{"\u00e9", 1u}}), Json::value_t::object},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_json(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(parsed->type(), c.type);
    // json_equal, unlike nlohmann's operator==, keeps integers and floats apart, so `1.0` parsed
    // where `1` was expected would fail here.
    EXPECT_TRUE(json_equal(*parsed, c.expected)) << write_json_compact(*parsed);
  }
}

TEST(ParseJson, KeepsTheSignOfNegativeZeroAndOfUnderflow) {
  // All three texts are floats that must keep the minus sign on zero, including the underflow
  // case. This differs from the integer `-0`, which loses it.
  for (const char* text : {"-0.0", "-0e5", "-1e-400"}) {
    SCOPED_TRACE(text);
    const auto parsed = parse_json(text);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_TRUE(parsed->is_number_float());
    EXPECT_EQ(parsed->get<double>(), 0.0);
    EXPECT_TRUE(std::signbit(parsed->get<double>()));
  }
}

TEST(ParseJson, ObjectKeysIterateInByteOrder) {
  // Keys come back sorted by byte value. `B` (0x42) comes before `a`, `a` before `aa`, and `é`,
  // whose UTF-8 lead byte is above ASCII, comes last.
  const auto parsed = parse_json(R"({"b":1,"a":2,"B":3,"\u00e9":4,"aa":5})");
  ASSERT_TRUE(parsed.has_value());
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "aa", "b", "\u00e9"}));
}

struct ParseErrorCase {
  std::string text;
  std::string message;
  size_t line;
  size_t column;
};

TEST(ParseJson, ReportsErrorsWithLineAndColumn) {
  // Lines start at 1 and columns count characters. Column 0 means no character of that line was
  // read yet, as for empty input or an error right after a newline. EOF errors point at the last
  // character read, and an ident mismatch points at the first wrong letter (`nan` fails at `a`,
  // column 2).
  const std::vector<ParseErrorCase> cases = {
      // Values
      {"", "EOF while parsing a value at line 1 column 0", 1, 0},
      {"   ", "EOF while parsing a value at line 1 column 3", 1, 3},
      {"x", "expected value at line 1 column 1", 1, 1},
      {"+1", "expected value at line 1 column 1", 1, 1},
      {".5", "expected value at line 1 column 1", 1, 1},
      {"Infinity", "expected value at line 1 column 1", 1, 1},
      {"\v1", "expected value at line 1 column 1", 1, 1},
      {"\xef\xbb\xbf"
       "1",
       "expected value at line 1 column 1", 1, 1},
      {"[1,,2]", "expected value at line 1 column 4", 1, 4},
      {"[\n  1,\n  x]", "expected value at line 3 column 3", 3, 3},
      {"tru", "EOF while parsing a value at line 1 column 3", 1, 3},
      {"trux", "expected ident at line 1 column 4", 1, 4},
      {"nan", "expected ident at line 1 column 2", 1, 2},
      {"[nul]", "expected ident at line 1 column 5", 1, 5},
      // Numbers
      {"01", "invalid number at line 1 column 2", 1, 2},
      {"-01", "invalid number at line 1 column 3", 1, 3},
      {"-", "EOF while parsing a value at line 1 column 1", 1, 1},
      {"-x", "invalid number at line 1 column 2", 1, 2},
      {"[-]", "invalid number at line 1 column 3", 1, 3},
      {"1.", "EOF while parsing a value at line 1 column 2", 1, 2},
      {"1.e5", "invalid number at line 1 column 3", 1, 3},
      {"1e", "EOF while parsing a value at line 1 column 2", 1, 2},
      {"1e+", "EOF while parsing a value at line 1 column 3", 1, 3},
      {"1ex", "invalid number at line 1 column 3", 1, 3},
      {"1e400", "number out of range at line 1 column 5", 1, 5},
      {"[-1.5e99999999999999999999]", "number out of range at line 1 column 26", 1, 26},
      {"1" + std::string(400, '0'), "number out of range at line 1 column 401", 1, 401},
      // Containers
      {"[", "EOF while parsing a list at line 1 column 1", 1, 1},
      {"[1,2", "EOF while parsing a list at line 1 column 4", 1, 4},
      {"[1,", "EOF while parsing a value at line 1 column 3", 1, 3},
      {"[1 2]", "expected `,` or `]` at line 1 column 4", 1, 4},
      {"[1,2}", "expected `,` or `]` at line 1 column 5", 1, 5},
      {"[1x]", "expected `,` or `]` at line 1 column 3", 1, 3},
      {"[1,]", "trailing comma at line 1 column 4", 1, 4},
      {"[1, \n]", "trailing comma at line 2 column 1", 2, 1},
      {"{", "EOF while parsing an object at line 1 column 1", 1, 1},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4", 1, 4},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5", 1, 5},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6", 1, 6},
      {"{\"a\":1,", "EOF while parsing an object at line 1 column 7", 1, 7},
      {"{\n\"a\":1\n", "EOF while parsing an object at line 3 column 0", 3, 0},
      {"{1:2}", "key must be a string at line 1 column 2", 1, 2},
      {"{,}", "key must be a string at line 1 column 2", 1, 2},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8", 1, 8},
      {"{\"a\" 1}", "expected `:` at line 1 column 6", 1, 6},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8", 1, 8},
      {"{\"a\":1]", "expected `,` or `}` at line 1 column 7", 1, 7},
      {"{\"a\":1,}", "trailing comma at line 1 column 8", 1, 8},
      // After the value
      {"[1] x", "trailing characters at line 1 column 5", 1, 5},
      {"\t1 2", "trailing characters at line 1 column 4", 1, 4},
      {"truex", "trailing characters at line 1 column 5", 1, 5},
      {"1.5.3", "trailing characters at line 1 column 4", 1, 4},
      {"{\"a\":1}}", "trailing characters at line 1 column 8", 1, 8},
      {"[1]\n\n]", "trailing characters at line 3 column 1", 3, 1},
      // Strings
      {"\"abc", "EOF while parsing a string at line 1 column 4", 1, 4},
      {"\"a\\", "EOF while parsing a string at line 1 column 3", 1, 3},
      {"\"\\x\"", "invalid escape at line 1 column 3", 1, 3},
      {"\"\\U0041\"", "invalid escape at line 1 column 3", 1, 3},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6", 1, 6},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5", 1, 5},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7", 1, 7},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13", 1, 13},
      {"\"\\ud800\\ud800\"", "lone leading surrogate in hex escape at line 1 column 13", 1, 13},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8", 1, 8},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8", 1, 8},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9", 1, 9},
      {"\"\\ud800", "EOF while parsing a string at line 1 column 7", 1, 7},
      {"\"\\ud800\\u12", "EOF while parsing a string at line 1 column 11", 1, 11},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3", 1,
       3},
      {"\"a\0\""s, "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3", 1,
       3},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3", 1,
       3},
      {"[1,\n\"a\nb\"]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 3 column 0", 3, 0},
      // Malformed UTF-8, inside and outside strings
      {"\"\xff\"", "invalid unicode code point at line 1 column 2", 1, 2},
      {"\"\x80\"", "invalid unicode code point at line 1 column 2", 1, 2},
      {"\"\xc3\x28\"", "invalid unicode code point at line 1 column 2", 1, 2},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2", 1, 2},
      {"\"\xe0\x80\xaf\"", "invalid unicode code point at line 1 column 2", 1, 2},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2", 1, 2},
      {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2", 1, 2},
      {"\"\xf0\x9f\x98", "invalid unicode code point at line 1 column 2", 1, 2},
      {"\"\u00e9\u20ac\xff\"", "invalid unicode code point at line 1 column 4", 1, 4},
      {"[1] \xff", "invalid unicode code point at line 1 column 5", 1, 5},
      {"\xc3", "invalid unicode code point at line 1 column 1", 1, 1},
      // Columns count characters, not bytes
      {"[\"\u00e9\U0001F600\", x]", "expected value at line 1 column 8", 1, 8},
      {"\"\u00e9\"\u00e9", "trailing characters at line 1 column 4", 1, 4},
  };
  for (const ParseErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_json(c.text);
    // The streamed text is built only when the assertion fails, that is when a value was parsed,
    // so dereferencing there is sound.
    ASSERT_FALSE(parsed.has_value()) << write_json_compact(*parsed);
    EXPECT_EQ(parsed.error().message, c.message);
    EXPECT_EQ(parsed.error().line, c.line);
    EXPECT_EQ(parsed.error().column, c.column);
  }
}

TEST(ParseJson, DamagedTextFailsWithAPositionedMessage) {
  // The starting text is valid and exercises escapes, a surrogate pair, raw UTF-8, floats and
  // nesting, so edits can break each path.
  const std::string original =
      "{\"a\": [1, -2.5e3, true, null, \"x\\u00e9\\n\\ud83d\\ude00\"],\n"
      " \"b\": {\"c\": \"\u00e9\"}}";
  ASSERT_TRUE(parse_json(original).has_value());
  // Replacement bytes are chosen to hit structure, escape, number and UTF-8 paths, including
  // invalid lead and continuation bytes.
  const std::string replacements = "[]{}\",:\\ \n\t0-.eEu\x01\x80\xc3\xed\xff";
  // The fixed seed makes the 20000 rounds the same on every run, so a failure can be reproduced.
  std::mt19937_64 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text = original;
    // Each round applies one to three edits, each a byte substitution, a deletion or a truncation.
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int edit = 0; edit < edits; ++edit) {
      // `text` is never empty here: the original is non-empty, and the loop breaks as soon as an
      // edit empties it, so the modulo never divides by zero.
      const size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          text[at] = replacements[random() % replacements.size()];
          break;
        case 1:
          text.erase(at, 1);
          break;
        default:
          text.resize(at);
          break;
      }
      if (text.empty()) break;
    }
    const auto parsed = parse_json(text);
    // Some edits leave valid JSON (a digit swapped for another, say), and those rounds have
    // nothing to check.
    if (parsed.has_value()) continue;
    const std::string suffix = " at line " + std::to_string(parsed.error().line) + " column " +
                               std::to_string(parsed.error().column);
    // Only consistency is checked: the message must end with the same line and column that the
    // error fields carry.
    ASSERT_TRUE(parsed.error().message.ends_with(suffix)) << text << " -> " << parsed.error().message;
    ASSERT_GE(parsed.error().line, 1u);
  }
}

std::string nested_arrays(size_t depth) {
  // For depth 2 this gives `[[]]`; each `[` is one nesting level.
  return std::string(depth, '[') + std::string(depth, ']');
}

std::string nested_objects(size_t depth) {
  // For depth 2 this gives `{"a":{"a":1}}`. Each level adds five characters before its `{`-opened
  // value.
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

TEST(ParseJson, LimitsNestingTo128Containers) {
  // Exactly kJsonMaxDepth (128) containers are allowed, whether arrays or objects.
  EXPECT_TRUE(parse_json(nested_arrays(kJsonMaxDepth)).has_value());
  EXPECT_TRUE(parse_json(nested_objects(kJsonMaxDepth)).has_value());

  const auto arrays = parse_json(nested_arrays(kJsonMaxDepth + 1));
  ASSERT_FALSE(arrays.has_value());
  // The 129th `[` is the first container over the limit, at column 129.
  EXPECT_EQ(arrays.error().message, "recursion limit exceeded at line 1 column 129");

  const auto objects = parse_json(nested_objects(kJsonMaxDepth + 1));
  ASSERT_FALSE(objects.has_value());
  // Each object level takes five characters, so the 129th `{` sits at 128 × 5 + 1 = 641.
  EXPECT_EQ(objects.error().message, "recursion limit exceeded at line 1 column 641");

  // Closed containers no longer count.
  std::string siblings =
      "[" + nested_arrays(kJsonMaxDepth - 1) + "," + nested_arrays(kJsonMaxDepth - 1) + "]";
  // Each sibling is 127 deep inside the outer array, 128 in total. Depth counts only open
  // containers, so the second sibling starts again from 1.
  EXPECT_TRUE(parse_json(siblings).has_value());

  // A million `[` still fail at column 129, so the parser stops at the limit instead of going a
  // million levels deep.
  const auto huge = parse_json(std::string(1'000'000, '['));
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().message, "recursion limit exceeded at line 1 column 129");
}

// ---------------------------------------------------------------------------------------
// Writing

Json sample_value() {
  // Keys are given as b, a, c but written a, b, c, and the extreme integers check that both 64-bit
  // kinds print their full value.
  return Json::object({
      {"b", Json::array({int64_t{1}, int64_t{-2}, 2.5, "x", true, nullptr, Json::array(), Json::object()})},
      {"a", Json::object(
                {{"k", std::numeric_limits<uint64_t>::max()}, {"j", std::numeric_limits<int64_t>::min()}})},
      {"c", Json::array({Json::array({1e16})})},
  });
}

TEST(WriteJson, CompactHasNoWhitespace) {
  // `1e16` shows the float switching to exponent form at that size.
  EXPECT_EQ(write_json_compact(sample_value()), R"({"a":{"j":-9223372036854775808,"k":18446744073709551615},)"
                                                R"("b":[1,-2,2.5,"x",true,null,[],{}],"c":[[1e16]]})");
}

TEST(WriteJson, PrettyIndentsByTwoSpaces) {
  EXPECT_EQ(write_json_pretty(sample_value()),
            "{\n"
            "  \"a\": {\n"
            "    \"j\": -9223372036854775808,\n"
            "    \"k\": 18446744073709551615\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    -2,\n"
            "    2.5,\n"
            "    \"x\",\n"
            "    true,\n"
            "    null,\n"
            "    [],\n"
            "    {}\n"
            "  ],\n"
            "  \"c\": [\n"
            "    [\n"
            "      1e16\n"
            "    ]\n"
            "  ]\n"
            "}");
}

TEST(WriteJson, WritesScalarsAtTopLevel) {
  // Each scalar or empty container reads the same in both layouts. NaN and infinities are written
  // as `null`, and floats keep `.0` so they stay floats when read back.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json(nullptr), "null"},      {Json(false), "false"},
      {Json(int64_t{0}), "0"},      {Json(uint64_t{0}), "0"},
      {Json(1.0), "1.0"},           {Json(-0.0), "-0.0"},
      {Json(0.1), "0.1"},           {Json(1e-7), "1e-7"},
      {Json(std::nan("")), "null"}, {Json(-std::numeric_limits<double>::infinity()), "null"},
      {Json(""), "\"\""},           {Json::array(), "[]"},
      {Json::object(), "{}"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(write_json_compact(value), text);
    EXPECT_EQ(write_json_pretty(value), text);
  }
}

TEST(WriteJson, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", R"("plain")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"/", R"("/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"\x01\x1f\x0b"s + '\0', R"("\u0001\u001f\u000b\u0000")"},
      {"\x7f", "\"\x7f\""},
      {"\u00e9\u2028\U0001F600", "\"\u00e9\u2028\U0001F600\""},
      {"a\"b\\c\nd", R"("a\"b\\c\nd")"},
  };
  for (const auto& [text, quoted] : cases) {
    SCOPED_TRACE(quoted);
    // append_json_string must append after existing content, not overwrite it.
    std::string out = "prefix:";
    append_json_string(out, text);
    EXPECT_EQ(out, "prefix:" + quoted);
    EXPECT_EQ(write_json_compact(Json(text)), quoted);
    const auto parsed = parse_json(quoted);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->get<std::string>(), text);
  }
}

TEST(WriteJson, EscapesAtEveryPositionOfLongStrings) {
  // The writer skips eight bytes at a time; a byte needing an escape may sit anywhere.
  for (char special : {'"', '\\', '\n', '\x1f', '\0'}) {
    // Positions 0 to 23 put the special byte at every offset of three eight-byte blocks. The
    // trailing é's add non-ASCII after the 24 ASCII bytes.
    for (size_t position = 0; position < 24; ++position) {
      std::string text(24, 'a');
      text[position] = special;
      text += "\u00e9\u00e9\u00e9\u00e9";
      std::string out;
      append_json_string(out, text);
      const auto parsed = parse_json(out);
      ASSERT_TRUE(parsed.has_value()) << out;
      EXPECT_EQ(parsed->get<std::string>(), text);
      EXPECT_EQ(out.find(special == '\0' ? std::string_view("\\u0000") : std::string_view("\\")),
                position + 1)
          << out;
    }
  }
}

TEST(WriteJson, ObjectKeysAreEscaped) {
  EXPECT_EQ(write_json_compact(Json::object({{"a\"\n", 1}})), R"({"a\"\n":1})");
  EXPECT_EQ(write_json_pretty(Json::object({{"a\"\n", 1}})), "{\n  \"a\\\"\\n\": 1\n}");
}

TEST(WriteJson, CompactTextReadsBackToTheSameText) {
  // Reading back to identical text needs keys already in byte order, shortest float digits, and é
  // left unescaped.
  const std::string text = R"({"":[],"a":{"b":[1,-1,0.5,1e-7,1.5e300,"\u0000\"\\é"],"c":{}},)"
                           R"("d":[[[null,true,false]]]})";
  const auto parsed = parse_json(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_EQ(write_json_compact(*parsed), text);
  const auto reparsed = parse_json(write_json_pretty(*parsed));
  ASSERT_TRUE(reparsed.has_value());
  // Pretty text differs from this input, so it is checked by structure instead.
  EXPECT_TRUE(json_equal(*reparsed, *parsed));
}

// ---------------------------------------------------------------------------------------
// Deep values: writing, comparing and destroying never recurse on depth.

// Builds arrays and objects alternately, `depth` levels deep, with `innermost` inside.
Json deep_value(size_t depth, const Json& innermost) {
  // Depth counts containers, with the root array as level 1. Depth 1 gives `[innermost]` and depth
  // 2 gives `[{"k":innermost}]`, so odd levels are arrays and even levels are objects.
  Json root = Json::array();
  Json* current = &root;
  for (size_t level = 1; level < depth; ++level) {
    if (current->is_array()) {
      current->push_back(Json::object());
      // The pointer stays valid because each container receives only one child, so nothing
      // reallocates after back() is taken.
      current = &current->back();
    } else {
      // operator[] creates the `k` member as null, which is then replaced by the next array.
      current = &(*current)["k"];
      *current = Json::array();
    }
  }
  if (current->is_array()) {
    current->push_back(innermost);
  } else {
    (*current)["k"] = innermost;
  }
  return root;
}

TEST(DeepJson, MillionLevelsAreWrittenComparedAndDestroyed) {
  constexpr size_t kDepth = 1'000'000;
  {
    // One million levels are 500000 array-object pairs around the 7.
    const Json deep = deep_value(kDepth, Json(uint64_t{7}));
    const std::string text = write_json_compact(deep);
    // Each pair writes the eight characters `[{"k":` and `}]`, plus one for the `7`: 500000 × 8 +
    // 1 characters.
    EXPECT_EQ(text.size(), kDepth / 2 * std::string_view("[{\"k\":}]").size() + 1);
    EXPECT_EQ(text.substr(0, 13), R"([{"k":[{"k":[)");
    // The 7 follows 500000 six-character openings, so its index is 3000000.
    EXPECT_EQ(text.find('7'), kDepth / 2 * std::string_view("[{\"k\":").size());
    EXPECT_EQ(text.substr(text.find('7') - 6, 9), R"([{"k":7}])");
    EXPECT_EQ(text.substr(text.size() - 4), "}]}]");

    // Equality ignores signed versus unsigned but not integer versus float, and a tree one level
    // shorter must differ.
    EXPECT_TRUE(json_equal(deep, deep_value(kDepth, Json(int64_t{7}))));
    EXPECT_FALSE(json_equal(deep, deep_value(kDepth, Json(7.0))));
    EXPECT_FALSE(json_equal(deep, deep_value(kDepth - 1, Json(uint64_t{7}))));
  }  // destroyed here: nlohmann::json tears values down with a heap stack
}

using testing_support::run_on_small_stack;

TEST(DeepJson, PrettyWritingAndEqualityUseNoCallStack) {
  // 64 KiB of stack cannot hold 3000 recursive frames, so writing and comparing must keep their
  // own stacks.
  constexpr size_t kDepth = 3000;  // pretty text grows with the square of the depth
  const Json deep = deep_value(kDepth, Json("x"));
  const Json other = deep_value(kDepth, Json("y"));
  std::string pretty;
  bool equal_to_itself = false;
  // The flags start opposite to the expected results, so the checks fail if the lambda does not
  // run.
  bool equal_to_other = true;
  run_on_small_stack(
      [&] {
        pretty = write_json_pretty(deep);
        equal_to_itself = json_equal(deep, deep);
        equal_to_other = json_equal(deep, other);
      },
      64 * 1024);
  EXPECT_TRUE(equal_to_itself);
  EXPECT_FALSE(equal_to_other);
  // The 3000th container is an object, and its `"k"` line is indented 2 × 3000 spaces.
  const std::string innermost_line = "\n" + std::string(2 * kDepth, ' ') + "\"k\": \"x\"\n";
  EXPECT_NE(pretty.find(innermost_line), std::string::npos);
  EXPECT_EQ(pretty.substr(0, 15), "[\n  {\n    \"k\": ");
  EXPECT_EQ(pretty.substr(pretty.size() - 6), "\n  }\n]");
}

// ---------------------------------------------------------------------------------------
// Doubles

struct DoubleCase {
  double value;
  std::string json_text;
  // json_text is the JSON layout and plain_text is the never-exponent layout.
  std::string plain_text;
};

TEST(FormatDouble, UsesShortestDigitsInBothLayouts) {
  // Both layouts use the shortest digits that read back to the same double. JSON keeps `.0` on
  // whole numbers. These cases switch JSON to exponent form below 1e-5 and from 1e16 up, so 1e-5
  // and 1e15 stay decimal while 1e-6 and 1e16 do not. 9007199254740993 is not a double and rounds
  // to ...992.
  const std::vector<DoubleCase> cases = {
      {0.0, "0.0", "0"},
      {-0.0, "-0.0", "-0"},
      {1.0, "1.0", "1"},
      {-2.5, "-2.5", "-2.5"},
      {1.5, "1.5", "1.5"},
      {0.1, "0.1", "0.1"},
      {12.34, "12.34", "12.34"},
      {123.456, "123.456", "123.456"},
      {1.0 / 3.0, "0.3333333333333333", "0.3333333333333333"},
      {2.0 / 3.0, "0.6666666666666666", "0.6666666666666666"},
      {0.001234, "0.001234", "0.001234"},
      {1e-5, "0.00001", "0.00001"},
      {1.5e-5, "0.000015", "0.000015"},
      {1e-6, "1e-6", "0.000001"},
      {1e-7, "1e-7", "0.0000001"},
      {1.234e-7, "1.234e-7", "0.0000001234"},
      {123e10, "1230000000000.0", "1230000000000"},
      {1e15, "1000000000000000.0", "1000000000000000"},
      {123456789012345.0, "123456789012345.0", "123456789012345"},
      {1234567890123456.7, "1234567890123456.8", "1234567890123456.8"},
      {9007199254740993.0, "9007199254740992.0", "9007199254740992"},
      {1e16, "1e16", "10000000000000000"},
      {1.5e16, "1.5e16", "15000000000000000"},
      {1e20, "1e20", "100000000000000000000"},
      {123456789012345680000.0, "1.2345678901234568e20", "123456789012345680000"},
      {1.5e300, "1.5e300", "15" + std::string(299, '0')},
      {-1.5e300, "-1.5e300", "-15" + std::string(299, '0')},
      {1.7976931348623157e308, "1.7976931348623157e308", "17976931348623157" + std::string(292, '0')},
      {2.2250738585072014e-308, "2.2250738585072014e-308",
       "0." + std::string(307, '0') + "22250738585072014"},
      {5e-324, "5e-324", "0." + std::string(323, '0') + "5"},
      {-5e-324, "-5e-324", "-0." + std::string(323, '0') + "5"},
  };
  for (const DoubleCase& c : cases) {
    SCOPED_TRACE(c.json_text);
    EXPECT_EQ(format_json_double(c.value), c.json_text);
    EXPECT_EQ(format_plain_double(c.value), c.plain_text);
  }
}

TEST(FormatDouble, NonFiniteValuesGetFixedTexts) {
  const double infinity = std::numeric_limits<double>::infinity();
  // These texts are not valid JSON, which is why the writer emits `null` for such values.
  EXPECT_EQ(format_json_double(infinity), "inf");
  EXPECT_EQ(format_json_double(-infinity), "-inf");
  EXPECT_EQ(format_json_double(std::nan("")), "NaN");
  EXPECT_EQ(format_plain_double(infinity), "inf");
  EXPECT_EQ(format_plain_double(-infinity), "-inf");
  EXPECT_EQ(format_plain_double(std::nan("")), "NaN");
}

TEST(FormatDouble, RandomDoublesReadBackExactly) {
  // Raw 64-bit patterns reach subnormals, negative zero and every exponent. The fixed seed keeps
  // the run repeatable.
  std::mt19937_64 random(20240611);
  int checked = 0;
  while (checked < 5000) {
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    ++checked;
    const std::string json_text = format_json_double(value);
    SCOPED_TRACE(json_text);
    const auto parsed = parse_json(json_text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    ASSERT_TRUE(parsed->is_number_float());
    // Comparing bit patterns rather than values also catches a lost sign on zero.
    EXPECT_EQ(std::bit_cast<uint64_t>(parsed->get<double>()), std::bit_cast<uint64_t>(value));

    const std::string plain_text = format_plain_double(value);
    // Plain text must never use an exponent, yet strtod must still recover the exact bits.
    EXPECT_EQ(plain_text.find_first_of("eE"), std::string::npos);
    EXPECT_EQ(std::bit_cast<uint64_t>(std::strtod(plain_text.c_str(), nullptr)),
              std::bit_cast<uint64_t>(value))
        << plain_text;
  }
}

// ---------------------------------------------------------------------------------------
// Equality

struct EqualityCase {
  Json a;
  Json b;
  bool equal;
};

TEST(JsonEqual, ComparesStructureAndNumberKinds) {
  const double nan = std::nan("");
  const std::vector<EqualityCase> cases = {
      {Json(int64_t{1}), Json(1.0), false},
      {Json(uint64_t{1}), Json(1.0), false},
      {Json(int64_t{1}), Json(uint64_t{1}), true},
      {Json(int64_t{-1}), Json(std::numeric_limits<uint64_t>::max()), false},
      {Json(std::numeric_limits<int64_t>::min()), Json(uint64_t{1} << 63), false},
      {Json(int64_t{2}), Json(int64_t{3}), false},
      {Json(uint64_t{2}), Json(uint64_t{2}), true},
      {Json(0.0), Json(-0.0), true},
      {Json(0.5), Json(0.25), false},
      {Json(nan), Json(nan), false},
      {Json(nullptr), Json(nullptr), true},
      {Json(nullptr), Json(false), false},
      {Json(true), Json(true), true},
      {Json(true), Json(int64_t{1}), false},
      {Json("1"), Json(int64_t{1}), false},
      {Json("a"), Json("a"), true},
      {Json("a"), Json("b"), false},
      {Json::array(), Json::object(), false},
      {Json::array({1, 2}), Json::array({1u, 2u}), true},
      {Json::array({1, 2}), Json::array({2, 1}), false},
      {Json::array({1}), Json::array({1, 1}), false},
      {Json::object({{"a", 1}}), Json::object({{"a", 1u}}), true},
      {Json::object({{"a", 1}}), Json::object({{"b", 1}}), false},
      {Json::object({{"a", 1}}), Json::object({{"a", 2}}), false},
      {Json::object({{"a", 1}}), Json::object({{"a", 1}, {"b", 2}}), false},
      {Json::array({Json::object({{"a", Json::array({1.0})}})}),
       Json::array({Json::object({{"a", Json::array({1})}})}), false},
      {Json::array({Json::object({{"a", Json::array({1.0, "x"})}})}),
       Json::array({Json::object({{"a", Json::array({1.0, "x"})}})}), true},
  };
  for (const EqualityCase& c : cases) {
    SCOPED_TRACE(write_json_compact(c.a) + " vs " + write_json_compact(c.b));
    EXPECT_EQ(json_equal(c.a, c.b), c.equal);
    EXPECT_EQ(json_equal(c.b, c.a), c.equal);
  }
}

}  // namespace
}  // namespace kiv::util
