// Parse errors: the display text of every kind, the furthest-failure messages of the
// parser character for character, and line/column counting.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "parser/parse_error.h"
#include "parser/parse_source.h"
#include "parser/positions.h"
#include "parser/syntax_error_message.h"

namespace kiv::parser {
namespace {

std::string error_text(std::string_view source) {
  auto tree = parse_program(source);
  return tree ? std::string("parsed") : tree.error().to_string();
}

TEST(ParseErrorDisplay, EveryKind) {
  const std::vector<std::pair<ParseError, std::string_view>> cases = {
      {SyntaxError{"expected name", 1, 7}, "Syntax error at 1:7: expected name"},
      {UnsupportedExpression{"a ~ b", "3:4"}, "Unsupported expression 'a ~ b' at 3:4"},
      {UnsupportedExpression{"a ~ b", std::nullopt}, "Unsupported expression 'a ~ b'"},
      {GrammarError{"Empty declaration"}, "Grammar error: Empty declaration"},
      {UndefinedEntity{"Depot", 2, 5}, "Undefined entity: Depot at 2:5"},
      {UndefinedResource{"Cash", 3, 1}, "Undefined resource: Cash at 3:1"},
      {UndefinedVariable{"x", 1, 20}, "Undefined variable: x at 1:20"},
      {DuplicateDeclaration{"A", 4, 2}, "Duplicate declaration: A at 4:2"},
      {TypeCheckError{"expected number", "1:3"}, "Type error at 1:3: expected number"},
      {InvalidExpression{"Unexpected primary expression: instance_reference"},
       "Invalid expression: Unexpected primary expression: instance_reference"},
      {InvalidQuantity{"Invalid number: 2147483648"}, "Invalid quantity: Invalid number: 2147483648"},
      {Validation{"bad profile"}, "Validation error: bad profile"},
      {NamespaceNotFound{"logistic", 1, 12, "logistics"},
       "Namespace 'logistic' not found at 1:12. Did you mean 'logistics'?"},
      {NamespaceNotFound{"x", 1, 12, std::nullopt}, "Namespace 'x' not found at 1:12"},
      {ModuleNotFound{"fleet", 2, 1}, "Module 'fleet' not found at 2:1"},
      {SymbolNotExported{"Truck", "fleet", 2, 10, {"Car", "Van"}},
       "Symbol 'Truck' is not exported by module 'fleet' at 2:10. Available exports: Car, Van"},
      {SymbolNotExported{"Truck", "fleet", 2, 10, {}},
       "Symbol 'Truck' is not exported by module 'fleet' at 2:10"},
      {CircularDependency{{"a", "b", "a"}}, "Circular dependency detected: a -> b -> a"},
  };
  for (const auto& [error, display] : cases) EXPECT_EQ(error.to_string(), display);
}

// The texts show at most the first 200 bytes of each name; the fields keep the whole name.
TEST(ParseErrorDisplay, LongNamesAreShownCut) {
  const std::string name(100'000, 'n');
  const std::string shown = std::string(200, 'n') + "...";
  const std::vector<std::pair<ParseError, std::string>> cases = {
      {UnsupportedExpression{name, "3:4"}, "Unsupported expression '" + shown + "' at 3:4"},
      {UndefinedEntity{name, 2, 5}, "Undefined entity: " + shown + " at 2:5"},
      {UndefinedResource{name, 3, 1}, "Undefined resource: " + shown + " at 3:1"},
      {UndefinedVariable{name, 1, 20}, "Undefined variable: " + shown + " at 1:20"},
      {NamespaceNotFound{name, 1, 12, name},
       "Namespace '" + shown + "' not found at 1:12. Did you mean '" + shown + "'?"},
      {ModuleNotFound{name, 2, 1}, "Module '" + shown + "' not found at 2:1"},
      {SymbolNotExported{name, name, 2, 10, {"Car", name}},
       "Symbol '" + shown + "' is not exported by module '" + shown + "' at 2:10. Available exports: Car, " +
           shown},
      {CircularDependency{{"a", name, "a"}}, "Circular dependency detected: a -> " + shown + " -> a"},
  };
  for (const auto& [error, display] : cases) EXPECT_EQ(error.to_string(), display);
  EXPECT_EQ(ParseError(UndefinedEntity{name, 2, 5}).as<UndefinedEntity>()->name, name);
}

TEST(ParseErrorDisplay, KindsAndFieldsFollowTheVariant) {
  ParseError syntax = ParseError::syntax("m", 2, 3);
  EXPECT_EQ(syntax.kind(), ParseErrorKind::SyntaxError);
  ASSERT_NE(syntax.as<SyntaxError>(), nullptr);
  EXPECT_EQ(syntax.as<SyntaxError>()->column, 3u);
  EXPECT_EQ(syntax.as<GrammarError>(), nullptr);
  EXPECT_EQ(ParseError::grammar("g").kind(), ParseErrorKind::GrammarError);
  EXPECT_EQ(ParseError::invalid_expression("e").kind(), ParseErrorKind::InvalidExpression);
  EXPECT_EQ(ParseError::invalid_quantity("q").kind(), ParseErrorKind::InvalidQuantity);
  EXPECT_EQ(ParseError(CircularDependency{{"a"}}).kind(), ParseErrorKind::CircularDependency);
  EXPECT_EQ(ParseError::grammar("g"), ParseError(GrammarError{"g"}));
}

TEST(ParseErrorMessage, RuleListsAreEnumerated) {
  using enum Rule;
  EXPECT_EQ(syntax_error_message({name}, {}), "expected name");
  EXPECT_EQ(syntax_error_message({EOI, declaration}, {}), "expected EOI or declaration");
  EXPECT_EQ(syntax_error_message({EOI, in_keyword, declaration}, {}),
            "expected EOI, in_keyword, or declaration");
  EXPECT_EQ(syntax_error_message({}, {declaration_keyword}), "unexpected declaration_keyword");
  EXPECT_EQ(syntax_error_message({identifier}, {declaration_keyword, boolean}),
            "unexpected declaration_keyword or boolean; expected identifier");
  EXPECT_EQ(syntax_error_message({}, {}), "unknown parsing error");
}

TEST(ParseErrorMessage, FurthestFailure) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"Entity", "Syntax error at 1:7: expected name"},
      {"@", "Syntax error at 1:2: expected annotation_name"},
      {"Entity \"A\" garbage",
       "Syntax error at 1:12: expected EOI, in_keyword, declaration, or entity_annotation"},
      {"Entity \"A\" in",
       "Syntax error at 1:12: expected EOI, in_keyword, declaration, or entity_annotation"},
      {"Entity \"A\" in sales garbage", "Syntax error at 1:21: expected EOI or declaration"},
      {"Entity \"A\" v1.0", "Syntax error at 1:13: expected version"},
      {"Entity \"A\"\nRole", "Syntax error at 2:5: expected name"},
      {"@namespace \"x\"\nEntity \"A\" @", "Syntax error at 2:13: expected ea_replaces or ea_changes"},
      {"import {} from \"x\"", "Syntax error at 1:9: expected identifier"},
      {"Policy p as: ", "Syntax error at 1:14: expected primary_expr"},
      {"Policy p as: (a", "Syntax error at 1:16: expected comparison_op, add_op, or mul_op"},
      {"Policy p as: a = b = c", "Syntax error at 1:20: expected EOI, declaration, add_op, or mul_op"},
      {"Policy p as: exists f in flows: f.quantity > 0",
       "Syntax error at 1:21: expected EOI, declaration, comparison_op, add_op, or mul_op"},
      {"Policy p as: x.", "Syntax error at 1:16: expected identifier"},
      {"Policy p per Constraint Obligation as: true", "Syntax error at 1:10: expected policy_annotation"},
      {"Flow \"F\" from \"A\" to", "Syntax error at 1:21: expected string_literal"},
      {"Instance i of \"T\" { a: }", "Syntax error at 1:24: expected primary_expr"},
      {"Metric \"m\" as: 1 @window 7", "Syntax error at 1:27: expected string_literal"},
      {"Mapping \"m\" for xml { }", "Syntax error at 1:17: expected target_format"},
      // Failed alternatives inside a successful rule count too: the name was tried as a
      // multi-line string first, and nothing failed further on than that.
      {"Relation \"r\" subject \"A\"", "Syntax error at 1:10: expected multiline_string"},
  };
  for (const auto& [source, display] : cases) EXPECT_EQ(error_text(source), display) << source;
}

TEST(ParseErrorMessage, ExpressionEntry) {
  EXPECT_EQ(parse_expression("(a").error().to_string(),
            "Syntax error at 1:3: expected comparison_op, add_op, or mul_op");
  EXPECT_EQ(parse_expression("").error().to_string(), "Syntax error at 1:1: expected primary_expr");
  EXPECT_EQ(parse_expression(" a").error().to_string(), "Syntax error at 1:1: expected primary_expr");
}

TEST(ParseErrorPosition, LinesAndColumnsCountCharacters) {
  // Windows line endings give the same positions as "\n".
  std::string unix_source = "Entity \"größe\" v1.0.0\n// ü\nEntity \"ä\" ö";
  std::string windows_source = "Entity \"größe\" v1.0.0\r\n// ü\r\nEntity \"ä\" ö";
  EXPECT_EQ(error_text(unix_source),
            "Syntax error at 3:12: expected EOI, in_keyword, declaration, or entity_annotation");
  EXPECT_EQ(error_text(windows_source), error_text(unix_source));
  // Columns count characters of every plane, not bytes.
  EXPECT_EQ(error_text("Entity \"😀\"\n  Entity \"数量\" 1"),
            "Syntax error at 2:15: expected EOI, in_keyword, declaration, or entity_annotation");
  // A lone "\r" is whitespace to the grammar but not a line break.
  EXPECT_EQ(error_text("Entity \"A\"\rx"),
            "Syntax error at 1:12: expected EOI, in_keyword, declaration, or entity_annotation");
}

TEST(ParseErrorPosition, LineIndexAgreesWithDirectCounting) {
  std::string text = "ab\r\ncé\rd\n\n😀x\r\n";
  LineIndex index(text);
  for (size_t offset = 0; offset <= text.size() + 2; ++offset) {
    EXPECT_EQ(index.at(offset), line_column_at(text, offset)) << offset;
  }
  EXPECT_EQ(line_column_at(text, 0), (LineColumn{1, 1}));
  EXPECT_EQ(line_column_at(text, 3), (LineColumn{1, 4}));  // between "\r" and "\n"
  EXPECT_EQ(line_column_at(text, 4), (LineColumn{2, 1}));
  EXPECT_EQ(line_column_at(text, 8), (LineColumn{2, 4}));  // after a lone "\r"
  EXPECT_EQ(line_column_at(text, 14), (LineColumn{4, 2}));
  // Queries out of order still answer correctly.
  EXPECT_EQ(index.at(14), (LineColumn{4, 2}));
  EXPECT_EQ(index.at(1), (LineColumn{1, 2}));
}

TEST(ParseErrorLimits, InputTheGrammarDoesNotReach) {
  std::string deep = "Entity \"A\"\nPolicy p as: ";
  for (size_t i = 0; i < kMaxNestingDepth + 10; ++i) deep += "(";
  deep += "x";
  // The top-level expression is level 1; the 256th "(" opens level 257, on line 2 at
  // column 14 + 255.
  EXPECT_EQ(error_text(deep), "Syntax error at 2:270: nesting deeper than 256 levels");
  EXPECT_EQ(error_text("Entity \"a\xFF\""), "Syntax error at 1:10: invalid UTF-8 sequence");
  EXPECT_EQ(error_text("Entity \"é\"\nRole \"\xE2\x82\""), "Syntax error at 2:7: invalid UTF-8 sequence");
  EXPECT_EQ(error_text(std::string("Entity \"A\"\0", 11)),
            "Syntax error at 1:11: expected EOI, in_keyword, declaration, or entity_annotation");
}

}  // namespace
}  // namespace kiv::parser
