// The syntax-tree builder: literal decoding, number and duration conversions, every
// declaration kind, expression shapes (through their rendering), every error text the
// builder reports for input the grammar accepts, and long operator chains.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "parser/builder/builder.h"
#include "parser/builder/durations.h"
#include "parser/builder/literals.h"
#include "parser/builder/numbers.h"
#include "parser/parse_source.h"
#include "policy/expression_json_output.h"
#include "policy/render.h"

namespace kiv::parser {
namespace {

using builder::Built;

template <class T>
std::string error_of(const Built<T>& built) {
  // Returns "no error" on success, so a comparison with an expected message fails with a readable
  // value instead of touching an absent error.
  return built ? std::string("no error") : built.error().to_string();
}

// The only declaration of a source, unwrapped from an export.
template <class Node>
const Node& only_declaration(const Ast& ast) {
  // Records a failure but keeps going; at(0) then throws on an empty tree, and std::get throws if
  // the declaration is of another kind.
  EXPECT_EQ(ast.declarations.size(), 1u);
  // unwrap_export lets callers read exported and plain declarations the same way.
  return std::get<Node>(ast::unwrap_export(ast.declarations.at(0).node));
}

Ast parsed(std::string_view source) {
  auto ast = parse_source(source);
  // On a parse failure the source and error are reported, and an empty Ast is returned so the
  // calling test keeps running.
  EXPECT_TRUE(ast.has_value()) << source << ": " << (ast ? "" : ast.error().to_string());
  return ast ? std::move(*ast) : Ast{};
}

// ---- literals ----

TEST(AstBuilderLiterals, StringLiteralsDecodeByJsonRules) {
  // Each input includes its surrounding quotes. Escapes follow JSON rules, while non-ASCII
  // characters and comment-like text pass through unchanged.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"("a\tb\nc\rd")", "a\tb\nc\rd"},
      {R"("q\"uo\\te")", "q\"uo\\te"},
      {R"("größe 数量 😀")", "größe 数量 😀"},
      {R"("// not a comment")", "// not a comment"},
  };
  for (const auto& [text, decoded] : cases) {
    auto result = builder::decode_string_literal(text);
    ASSERT_TRUE(result.has_value()) << text << ": " << error_of(result);
    EXPECT_EQ(*result, decoded) << text;
  }
}

TEST(AstBuilderLiterals, StringLiteralFailures) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      // The braced unicode escape passes the grammar but is no JSON escape.
      {R"("a\u{41}")",
       R"(Grammar error: Invalid string literal escape sequences: "a\u{41}" - invalid escape at line 1 column 5)"},
      {"\"two\nlines\"",
       "Grammar error: Invalid string literal escape sequences: \"two\nlines\" - control character "
       "(\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"tab\there\"",
       "Grammar error: Invalid string literal escape sequences: \"tab\there\" - control "
       "character (\\u0000-\\u001F) found while parsing a string at line 1 column 5"},
      {"x", "Grammar error: Invalid string literal: x"},
      {"\"", "Grammar error: Invalid string literal: \""},
      {R"(["a"])", R"(Grammar error: Invalid string literal: ["a"])"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(error_of(builder::decode_string_literal(text)), message) << text;
  }
}

TEST(AstBuilderLiterals, MultilineStringsAreVerbatim) {
  // Triple-quoted text is taken verbatim: backslash sequences stay as written, and tabs, CR and LF
  // are kept.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\"\"\"\"\"\"", ""},
      {"\"\"\"line \"two\"\nnext\"\"\"", "line \"two\"\nnext"},
      {"\"\"\"keep \\n and \\u{41}\"\"\"", "keep \\n and \\u{41}"},
      {"\"\"\"tab\tcr\r\nlf\"\"\"", "tab\tcr\r\nlf"},
  };
  for (const auto& [text, decoded] : cases) {
    auto result = builder::decode_multiline_string(text);
    ASSERT_TRUE(result.has_value()) << text << ": " << error_of(result);
    EXPECT_EQ(*result, decoded);
  }
  // Four quotes cannot hold both delimiters, so the whole literal is rejected.
  EXPECT_EQ(error_of(builder::decode_multiline_string("\"\"\"\"")),
            "Grammar error: Invalid multiline string: \"\"\"\"");
  // The offset counts from the first character after the opening delimiter, so 'a' is 0 and the
  // U+0001 byte is 1.
  EXPECT_EQ(error_of(builder::decode_multiline_string("\"\"\"a\x01z\"\"\"")),
            "Grammar error: Invalid multiline string escape sequences in '\"\"\"a\x01z\"\"\"': control "
            "character U+0001 at offset 1 is not allowed");
}

TEST(AstBuilderLiterals, BooleansIgnoreCase) {
  // Either word is accepted in any letter case.
  EXPECT_TRUE(builder::decode_boolean("true"));
  EXPECT_TRUE(builder::decode_boolean("TRUE"));
  EXPECT_TRUE(builder::decode_boolean("tRuE"));
  EXPECT_FALSE(builder::decode_boolean("false"));
  EXPECT_FALSE(builder::decode_boolean("False"));
}

// ---- numbers and durations ----

TEST(AstBuilderNumbers, Decimals) {
  // The written scale is kept (10.50 stays 10.50), but leading zeros are dropped (0007 becomes 7).
  EXPECT_EQ(builder::parse_decimal("10.50")->to_string(), "10.50");
  EXPECT_EQ(builder::parse_decimal("-12.5")->to_string(), "-12.5");
  EXPECT_EQ(builder::parse_decimal("0007")->to_string(), "7");
  // Inputs beyond the decimal's range or precision fail with the quantity error, echoing the input
  // text.
  EXPECT_EQ(error_of(builder::parse_decimal("1.00000000000000000000000000001")),
            "Invalid quantity: Invalid decimal: 1.00000000000000000000000000001");
  EXPECT_EQ(error_of(builder::parse_decimal("99999999999999999999999999999")),
            "Invalid quantity: Invalid decimal: 99999999999999999999999999999");
}

TEST(AstBuilderNumbers, IntegerPlaces) {
  // Priorities are 32-bit signed: 2147483647 and -2147483648 are the bounds, one past either side
  // fails, and leading zeros are accepted.
  EXPECT_EQ(*builder::parse_priority("2147483647"), 2147483647);
  EXPECT_EQ(*builder::parse_priority("-2147483648"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(*builder::parse_priority("007"), 7);
  for (std::string_view bad : {"2147483648", "-2147483649", "1.5", ""}) {
    EXPECT_EQ(error_of(builder::parse_priority(bad)),
              "Invalid quantity: Invalid number: " + std::string(bad));
  }
  // Duration amounts take the full unsigned 64-bit range, with a different error prefix from
  // priorities; a minus sign is rejected, not read as a negative.
  EXPECT_EQ(*builder::parse_duration_amount("18446744073709551615"), std::numeric_limits<uint64_t>::max());
  for (std::string_view bad : {"18446744073709551616", "-1", "1.5"}) {
    EXPECT_EQ(error_of(builder::parse_duration_amount(bad)),
              "Grammar error: Invalid integer: " + std::string(bad));
  }
  // Window amounts run from 0 to 2147483647. A minus sign gets its own message, while overflow and
  // fractions share the priority's quantity message.
  EXPECT_EQ(*builder::parse_window_amount("0"), 0u);
  EXPECT_EQ(*builder::parse_window_amount("2147483647"), 2147483647u);
  EXPECT_EQ(error_of(builder::parse_window_amount("-1")),
            "Grammar error: Window duration must be non-negative");
  EXPECT_EQ(error_of(builder::parse_window_amount("2147483648")),
            "Invalid quantity: Invalid number: 2147483648");
  EXPECT_EQ(error_of(builder::parse_window_amount("1.5")), "Invalid quantity: Invalid number: 1.5");
}

TEST(AstBuilderNumbers, ExpressionNumbersAreNearestDoubles) {
  // Expression numbers become doubles, so 5 is 5.0 and -2.50 is -2.5.
  EXPECT_EQ(*builder::parse_number_value("5"), 5.0);
  EXPECT_EQ(*builder::parse_number_value("0.1"), 0.1);
  EXPECT_EQ(*builder::parse_number_value("-2.50"), -2.5);
  // A zero keeps no sign, as a decimal zero has none.
  EXPECT_FALSE(std::signbit(*builder::parse_number_value("-0")));
  // 29 digits still fit a decimal; the double is the nearest one to the exact value.
  EXPECT_EQ(*builder::parse_number_value("12345678901234567890123456789"), 12345678901234567890123456789.0);
  // Digits beyond double precision round to the same double as 0.1.
  EXPECT_EQ(*builder::parse_number_value("0.1000000000000000000000000001"), 0.1);
  EXPECT_EQ(error_of(builder::parse_number_value("123456789012345678901234567890")),
            "Invalid quantity: Invalid decimal: 123456789012345678901234567890");
}

TEST(AstBuilderNumbers, Durations) {
  // Used only in error messages, which show it as line:column.
  const LineColumn at{3, 9};
  // Unit names match in any case and in singular, plural or one-letter form. Each case multiplies
  // the amount 2 by the unit's seconds, so "h" gives 7200.
  const std::pair<std::string_view, int64_t> units[] = {
      {"second", 1},  {"seconds", 1},  {"S", 1},    {"Minute", 60}, {"minutes", 60}, {"m", 60},
      {"HOUR", 3600}, {"Hours", 3600}, {"h", 3600}, {"day", 86400}, {"days", 86400}, {"D", 86400},
  };
  for (const auto& [unit, seconds] : units) {
    auto duration = builder::make_duration(2, unit, at);
    ASSERT_TRUE(duration.has_value()) << unit;
    EXPECT_EQ(duration->whole_seconds(), 2 * seconds) << unit;
  }
  EXPECT_EQ(
      error_of(builder::make_duration(2, "Weeks", at)),
      "Grammar error: Invalid duration unit 'Weeks' at 3:9 (allowed: second(s)/s, minute(s)/m, hour(s)/h, "
      "day(s)/d)");
  // 106751991167300 days is 9223372036854720000 seconds, just under the signed 64-bit maximum
  // 9223372036854775807. One more day adds 86400 and passes it, so 106751991167301 overflows.
  EXPECT_EQ(builder::make_duration(106751991167300, "days", at)->whole_seconds(), 9223372036854720000);
  EXPECT_EQ(error_of(builder::make_duration(106751991167301, "days", at)),
            "Grammar error: Duration overflow for value 106751991167301 days at 3:9");
  // Even in seconds the largest unsigned amount overflows, because the seconds limit is the signed
  // maximum shown above.
  EXPECT_EQ(error_of(builder::make_duration(std::numeric_limits<uint64_t>::max(), "s", at)),
            "Grammar error: Duration overflow for value 18446744073709551615 s at 3:9");
}

// ---- errors of whole sources ----

TEST(AstBuilderErrors, EveryReportedText) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Entity", "Syntax error at 1:7: expected name"},
      {R"(Entity "a\u{41}")",
       R"(Grammar error: Invalid string literal escape sequences: "a\u{41}" - invalid escape at line 1 column 5)"},
      {"Entity \"\"\"a\x02\"\"\"",
       "Grammar error: Invalid multiline string escape sequences in '\"\"\"a\x02\"\"\"': control character "
       "U+0002 at offset 1 is not allowed"},
      {"@NAMESPACE \"a\\u{1}\"",
       R"(Grammar error: Invalid string literal escape sequences: "a\u{1}" - invalid escape at line 1 column 5)"},
      {"Policy p per Constraint Obligation priority 2147483648 as: true",
       "Invalid quantity: Invalid number: 2147483648"},
      {"Policy p per Constraint Obligation priority 1.5 as: true", "Invalid quantity: Invalid number: 1.5"},
      {R"(Policy p @rationale ["a", "b"] as: true)", R"(Grammar error: Invalid string literal: ["a", "b"])"},
      {"Policy p as: @order_1 = 1", "Invalid expression: Unexpected primary expression: instance_reference"},
      {R"(Policy p as: sum(f in flows over last -1 "days": f.quantity) > 0)",
       "Grammar error: Window duration must be non-negative"},
      {R"(Policy p as: sum(f in flows over last 2147483648 "days": f.quantity) > 0)",
       "Invalid quantity: Invalid number: 2147483648"},
      {"Policy p as: x = 123456789012345678901234567890",
       "Invalid quantity: Invalid decimal: 123456789012345678901234567890"},
      {R"(Policy p as: x = 1.00000000000000000000000000001 "kg")",
       "Invalid quantity: Invalid decimal: 1.00000000000000000000000000001"},
      {R"(Flow "Cash" from "A" to "B" quantity 99999999999999999999999999999)",
       "Invalid quantity: Invalid decimal: 99999999999999999999999999999"},
      {R"(Unit "u" of "D" factor 1.00000000000000000000000000001 base "u")",
       "Invalid quantity: Invalid decimal: 1.00000000000000000000000000001"},
      {R"(Metric "m" as: 1 @threshold 99999999999999999999999999999)",
       "Invalid quantity: Invalid decimal: 99999999999999999999999999999"},
      {R"(Metric "m" as: 1 @window 2 "weeks")",
       "Grammar error: Invalid duration unit 'weeks' at 1:18 (allowed: second(s)/s, minute(s)/m, hour(s)/h, "
       "day(s)/d)"},
      {"Metric \"m\" as: 1\n  @unit \"kg\" @refresh_interval 1 \"fortnight\"",
       "Grammar error: Invalid duration unit 'fortnight' at 2:14 (allowed: second(s)/s, minute(s)/m, "
       "hour(s)/h, "
       "day(s)/d)"},
      {R"(Metric "m" as: 1 @refresh_interval -5 "s")", "Grammar error: Invalid integer: -5"},
      {R"(Metric "m" as: 1 @window 1.5 "s")", "Grammar error: Invalid integer: 1.5"},
      {R"(Metric "m" as: 1 @window 106751991167301 "days")",
       "Grammar error: Duration overflow for value 106751991167301 days at 1:18"},
      {R"(Metric "größe" as: 1 @severity "fatal")",
       "Grammar error: Unknown severity 'fatal' at 1:22 (expected one of: info, warning, error, critical)"},
      {R"(Instance i of "T" { a: 1, a: 2 })", "Grammar error: Duplicate field name 'a' at line 1, column 27"},
      {"Instance i of \"T\" {\n  a: 1\n  b: 2\n    a: 3 }",
       "Grammar error: Duplicate field name 'a' at line 4, column 5"},
      {R"(ConceptChange "c" @from_version v1.0.0 @to_version v2.0.0)",
       "Grammar error: Missing cc_migration_policy annotation"},
      {R"(ConceptChange "c" @to_version v2.0.0 @migration_policy auto)",
       "Grammar error: Missing cc_from_version annotation"},
      {R"(ConceptChange "c" @from_version v1.0.0 @migration_policy auto)",
       "Grammar error: Missing cc_to_version annotation"},
      {"ConceptChange \"c\"", "Grammar error: Missing cc_from_version annotation"},
      // The first failing declaration stops the build.
      {"Entity \"ok\"\nEntity \"\\u{1}\"\nPolicy p as: @x",
       R"(Grammar error: Invalid string literal escape sequences: "\u{1}" - invalid escape at line 1 column 4)"},
  };
  // Annotation errors point at the annotation's '@': column 18 in the "weeks" case, 2:14 in the
  // two-line source, and 1:22 in the größe case, where ö and ß count as one column each.
  for (const auto& [source, message] : cases) {
    auto ast = parse_source(source);
    // For the several-declaration source, only the first failure is reported and the later bad
    // policy is never reached.
    EXPECT_EQ(ast ? std::string("no error") : ast.error().to_string(), message) << source;
  }
}

// ---- declarations ----

TEST(AstBuilderDeclarations, FileHeader) {
  // Annotation names match in any case, the version text is not checked, the import list allows a
  // trailing comma, and the escaped quote in the module string is decoded.
  Ast ast = parsed(
      "@NAMESPACE \"first\" @namespace \"logistics\" @Version \"not a version\" @owner \"ops\" @profile "
      "\"p\"\n"
      "import { Warehouse as WH, Truck, } from \"fleet\"\nimport * as core from \"co\\\"re\"");
  const ast::FileMetadata& metadata = ast.metadata;
  EXPECT_EQ(metadata.namespace_name, "logistics");  // a repeated annotation keeps the last value
  EXPECT_EQ(metadata.version, "not a version");
  EXPECT_EQ(metadata.owner, "ops");
  EXPECT_EQ(metadata.profile, "p");
  ASSERT_EQ(metadata.imports.size(), 2u);
  const auto& named = std::get<ast::NamedImport>(metadata.imports[0].specifier);
  ASSERT_EQ(named.items.size(), 2u);
  EXPECT_EQ(named.items[0].name, "Warehouse");
  EXPECT_EQ(named.items[0].alias, "WH");
  EXPECT_EQ(named.items[1].name, "Truck");
  EXPECT_FALSE(named.items[1].alias.has_value());
  EXPECT_EQ(metadata.imports[0].from_module, "fleet");
  EXPECT_EQ(std::get<ast::WildcardImport>(metadata.imports[1].specifier).alias, "core");
  EXPECT_EQ(metadata.imports[1].from_module, "co\"re");
  EXPECT_TRUE(ast.declarations.empty());
}

TEST(AstBuilderDeclarations, PositionsAndExports) {
  // "\r\n" is one line break; columns count characters, not bytes.
  Ast ast = parsed("// c\r\n  Entity \"A\"\r\nexport   Role \"R\"\nEntity \"größe\" EXPORT\tEntity \"B\"");
  // The four declarations are Entity A, export Role R, Entity größe, and EXPORT with Entity B.
  ASSERT_EQ(ast.declarations.size(), 4u);
  const auto position = [&](const ast::Spanned& spanned) { return std::pair{spanned.line, spanned.column}; };
  EXPECT_EQ(position(ast.declarations[0]), (std::pair{2u, 3u}));
  EXPECT_EQ(position(ast.declarations[1]), (std::pair{3u, 1u}));
  const auto& exported_role = std::get<ast::Export>(ast.declarations[1].node);
  // The inner declaration keeps its own position: after "export" and three spaces, Role starts at
  // column 10.
  EXPECT_EQ(position(*exported_role.declaration), (std::pair{3u, 10u}));
  EXPECT_EQ(std::get<ast::Role>(exported_role.declaration->node).name, "R");
  EXPECT_EQ(position(ast.declarations[2]), (std::pair{4u, 1u}));
  // Counting characters, EXPORT starts at column 16 and the Entity after the tab at 23; counting
  // bytes would push both two columns further, for ö and ß.
  EXPECT_EQ(position(ast.declarations[3]), (std::pair{4u, 16u}));
  EXPECT_EQ(position(*std::get<ast::Export>(ast.declarations[3].node).declaration), (std::pair{4u, 23u}));
}

TEST(AstBuilderDeclarations, EmptyAndCommentOnlySources) {
  // Empty, whitespace-only and comment-only sources all give a tree with no declarations and no
  // metadata.
  for (std::string_view source : {"", "   \n\t", "// only a comment", "// a\n// b\n"}) {
    Ast ast = parsed(source);
    EXPECT_TRUE(ast.declarations.empty());
    EXPECT_TRUE(ast.metadata.imports.empty());
    EXPECT_FALSE(ast.metadata.namespace_name.has_value());
  }
}

TEST(AstBuilderDeclarations, EntitiesResourcesAndAnnotations) {
  // The version drops its 'v', a repeated @replaces keeps its last value (the decoded
  // triple-quoted "Old"), and the four Resource lines cover every combination of optional unit and
  // domain.
  Ast ast = parsed(
      "Entity \"Warehouse\" v1.0.0 @replaces \"Depot\" v0.9.0 @changes [\"x\", \"y\"] @replaces "
      "\"\"\"Old\"\"\" in "
      "logistics\n"
      "Resource \"Money\" USD in finance\nResource \"Money\" in finance\nResource \"Money\" USD\n"
      "Resource \"Money\"\nUnit \"kg\" of \"Mass\" factor 1.000 base \"kg\"");
  ASSERT_EQ(ast.declarations.size(), 6u);
  const auto& entity = std::get<ast::Entity>(ast.declarations[0].node);
  EXPECT_EQ(entity.name, "Warehouse");
  EXPECT_EQ(entity.version, "1.0.0");
  EXPECT_EQ(entity.domain, "logistics");
  EXPECT_EQ(util::write_json_compact(util::Json(entity.annotations)),
            R"({"changes":["x","y"],"replaces":"Old"})");
  const auto resource = [&](size_t index) { return std::get<ast::Resource>(ast.declarations[index].node); };
  EXPECT_EQ(resource(1).unit_name, "USD");
  EXPECT_EQ(resource(1).domain, "finance");
  EXPECT_FALSE(resource(2).unit_name.has_value());
  EXPECT_EQ(resource(2).domain, "finance");
  EXPECT_EQ(resource(3).unit_name, "USD");
  EXPECT_FALSE(resource(3).domain.has_value());
  EXPECT_FALSE(resource(4).unit_name.has_value());
  const auto& unit = std::get<ast::UnitDeclaration>(ast.declarations[5].node);
  EXPECT_EQ(unit.symbol, "kg");
  EXPECT_EQ(unit.dimension, "Mass");
  // The unit factor keeps its written scale.
  EXPECT_EQ(unit.factor.to_string(), "1.000");
  EXPECT_EQ(unit.base_unit, "kg");
}

TEST(AstBuilderDeclarations, FlowAnnotationValues) {
  // Annotation values are JSON-like: a repeated key keeps its last value (-2.5), and TRUE becomes
  // true.
  Ast ast = parsed(
      "Flow \"Cash\" @replaces \"Money\" @cadence \"daily\" @limits {\"max\": 10, \"max\": -2.5, \"nested\": "
      "{\"on\": TRUE, \"tags\": [\"a\"]}} @strict false from \"A\" to \"B\" quantity 10.50");
  const auto& flow = only_declaration<ast::Flow>(ast);
  EXPECT_EQ(flow.resource_name, "Cash");
  EXPECT_EQ(flow.from_entity, "A");
  EXPECT_EQ(flow.to_entity, "B");
  EXPECT_EQ(flow.quantity->to_string(), "10.50");
  EXPECT_EQ(
      util::write_json_compact(util::Json(flow.annotations)),
      R"({"cadence":"daily","limits":{"max":-2.5,"nested":{"on":true,"tags":["a"]}},"replaces":"Money",)"
      R"("strict":false})");
  // Numbers in annotation values are doubles.
  EXPECT_TRUE(flow.annotations.at("limits").at("max").is_number_float());
}

TEST(AstBuilderDeclarations, PatternsRolesRelationsDimensions) {
  // The pattern keeps the regex exactly as written, and a relation's via flow is optional.
  Ast ast = parsed(
      "Pattern \"code\" matches \"^[A-Z]{3}$\"\nRole \"Operator\" in ops\nRole \"Guest\"\n"
      "Relation \"operates\" subject: \"Operator\" predicate: \"runs\" object: \"Site\" via: flow \"Cash\"\n"
      "Relation \"owns\" subject: \"A\" predicate: \"p\" object: \"B\"\nDimension \"Mass\"");
  ASSERT_EQ(ast.declarations.size(), 6u);
  const auto& pattern = std::get<ast::Pattern>(ast.declarations[0].node);
  EXPECT_EQ(pattern.regex, "^[A-Z]{3}$");
  EXPECT_EQ(std::get<ast::Role>(ast.declarations[1].node).domain, "ops");
  EXPECT_FALSE(std::get<ast::Role>(ast.declarations[2].node).domain.has_value());
  const auto& relation = std::get<ast::Relation>(ast.declarations[3].node);
  EXPECT_EQ(relation.subject_role, "Operator");
  EXPECT_EQ(relation.predicate, "runs");
  EXPECT_EQ(relation.object_role, "Site");
  EXPECT_EQ(relation.via_flow, "Cash");
  EXPECT_FALSE(std::get<ast::Relation>(ast.declarations[4].node).via_flow.has_value());
  EXPECT_EQ(std::get<ast::Dimension>(ast.declarations[5].node).name, "Mass");
}

TEST(AstBuilderDeclarations, Policies) {
  // Kind and modality words match in any case. A repeated @rationale replaces the earlier one, but
  // @tags accumulate ("a", then "b" and "c"), and "as :" may have a space before the colon.
  Ast ast = parsed(
      "Policy max_load per constraint OBLIGATION priority -3 @rationale \"first\" @tags \"a\" @RATIONALE "
      "\"second\" "
      "@tags [\"b\", \"c\"] v1.2.0 as : f.quantity <= 40\n"
      "Policy p as: true\nPolicy q per Derivation Permission priority 0 as: false");
  ASSERT_EQ(ast.declarations.size(), 3u);
  const auto& full = std::get<ast::Policy>(ast.declarations[0].node);
  EXPECT_EQ(full.name, "max_load");
  EXPECT_EQ(full.version, "1.2.0");
  EXPECT_EQ(full.metadata.kind, policy::PolicyKind::Constraint);
  EXPECT_EQ(full.metadata.modality, policy::Modality::Obligation);
  EXPECT_EQ(full.metadata.priority, -3);
  EXPECT_EQ(full.metadata.rationale, "second");
  EXPECT_EQ(full.metadata.tags, (std::vector<std::string>{"a", "b", "c"}));
  // 40 renders as 40.0 because expression numbers are doubles.
  EXPECT_EQ(policy::render(full.expression), "(f.quantity <= 40.0)");
  const auto& bare = std::get<ast::Policy>(ast.declarations[1].node);
  // With none of the optional parts written, none of them is set.
  EXPECT_FALSE(bare.metadata.kind || bare.metadata.modality || bare.metadata.priority || bare.version);
  const auto& other = std::get<ast::Policy>(ast.declarations[2].node);
  EXPECT_EQ(other.metadata.kind, policy::PolicyKind::Derivation);
  EXPECT_EQ(other.metadata.modality, policy::Modality::Permission);
}

TEST(AstBuilderDeclarations, InstancesAndConceptChanges) {
  // Fields may be separated by whitespace or commas, with a trailing comma allowed, and a field
  // can be a quantity like 12.5 kg. A repeated @from_version keeps the last value, 1.1.0.
  Ast ast = parsed(
      "Instance order_1 of \"Order\" { qty: 3 status: \"open\", weight: 12.5 \"kg\", }\nInstance empty of "
      "\"T\"\n"
      "ConceptChange \"c\" @from_version v1.0.0 @to_version v2.0.0 @from_version v1.1.0 @migration_policy "
      "automatic @breaking_change TRUE\n"
      "ConceptChange \"d\" @from_version v1.0.0 @to_version v2.0.0 @migration_policy manual @breaking_change "
      "true");
  ASSERT_EQ(ast.declarations.size(), 4u);
  const auto& instance = std::get<ast::Instance>(ast.declarations[0].node);
  EXPECT_EQ(instance.entity_type, "Order");
  ASSERT_EQ(instance.fields.size(), 3u);
  // A plain number field renders as a double, 3.0.
  EXPECT_EQ(policy::render(instance.fields.at("qty")), "3.0");
  EXPECT_EQ(policy::render(instance.fields.at("status")), "\"open\"");
  EXPECT_EQ(policy::render(instance.fields.at("weight")), "12.5 kg");
  EXPECT_TRUE(std::get<ast::Instance>(ast.declarations[1].node).fields.empty());
  const auto& change = std::get<ast::ConceptChange>(ast.declarations[2].node);
  EXPECT_EQ(change.from_version, "1.1.0");
  EXPECT_EQ(change.to_version, "2.0.0");
  EXPECT_EQ(change.migration_policy, "automatic");
  EXPECT_FALSE(change.breaking_change);  // only the exact word "true" counts here
  EXPECT_TRUE(std::get<ast::ConceptChange>(ast.declarations[3].node).breaking_change);
}

TEST(AstBuilderDeclarations, Metrics) {
  // Durations are converted while building: 5 minutes gives 300 seconds and 2 Hours gives 7200.
  // @severity matches in any case, and the later one wins.
  Ast ast = parsed(
      "Metric \"m\" as: sum(f in flows: f.quantity) @refresh_interval 5 \"minutes\" @unit \"kg\" @threshold "
      "100.0 "
      "@severity \"CRITICAL\" @target 7 @window 2 \"Hours\" @severity \"Info\"\nMetric \"\"\"n\"\"\" as: 1");
  ASSERT_EQ(ast.declarations.size(), 2u);
  const auto& metric = std::get<ast::Metric>(ast.declarations[0].node);
  EXPECT_EQ(metric.metadata.refresh_interval->whole_seconds(), 300);
  EXPECT_EQ(metric.metadata.unit, "kg");
  EXPECT_EQ(metric.metadata.threshold->to_string(), "100.0");
  EXPECT_EQ(metric.metadata.severity, graph::MetricSeverity::Info);  // a repeated annotation replaces
  // Decimal metadata keeps its written form, such as 100.0 and 7.
  EXPECT_EQ(metric.metadata.target->to_string(), "7");
  EXPECT_EQ(metric.metadata.window->whole_seconds(), 7200);
  const auto& bare = std::get<ast::Metric>(ast.declarations[1].node);
  EXPECT_EQ(bare.name, "n");
  EXPECT_FALSE(bare.metadata.severity || bare.metadata.window || bare.metadata.unit);
  EXPECT_EQ(
      only_declaration<ast::Metric>(parsed("Metric \"m\" as: 1 @severity \"CRITICAL\"")).metadata.severity,
      graph::MetricSeverity::Critical);
}

TEST(AstBuilderDeclarations, MappingsAndProjections) {
  // Target names match in any case, and both PROTO and protobuf give Protobuf. Within a rule, a
  // repeated field keeps its last value (name "u") and numbers become doubles (1.0); in projection
  // props, the repeated key "a" keeps "c".
  Ast ast = parsed(
      "Mapping \"m\" for PROTO { entity \"A\" -> Table { name: \"t\", meta: {\"k\": 1} strict: TRUE name: "
      "\"u\" } "
      "Flow \"F\" -> Edge { } }\nMapping \"n\" for protobuf { }\nMapping \"o\" for Kg { }\n"
      "Projection \"p\" for sbvr { Resource \"Cash\" { label: \"Money\" props: { \"a\" -> \"b\", \"a\" -> "
      "\"c\" "
      "\"d\" -> \"e\" } } }");
  ASSERT_EQ(ast.declarations.size(), 4u);
  const auto& mapping = std::get<ast::MappingDecl>(ast.declarations[0].node);
  EXPECT_EQ(mapping.target, graph::TargetFormat::Protobuf);
  ASSERT_EQ(mapping.rules.size(), 2u);
  EXPECT_EQ(mapping.rules[0].primitive_type, "entity");
  EXPECT_EQ(mapping.rules[0].primitive_name, "A");
  EXPECT_EQ(mapping.rules[0].target_type, "Table");
  EXPECT_EQ(util::write_json_compact(util::Json(mapping.rules[0].fields)),
            R"({"meta":{"k":1.0},"name":"u","strict":true})");
  EXPECT_TRUE(mapping.rules[1].fields.empty());
  EXPECT_EQ(std::get<ast::MappingDecl>(ast.declarations[1].node).target, graph::TargetFormat::Protobuf);
  EXPECT_EQ(std::get<ast::MappingDecl>(ast.declarations[2].node).target, graph::TargetFormat::Kg);
  const auto& projection = std::get<ast::ProjectionDecl>(ast.declarations[3].node);
  EXPECT_EQ(projection.target, graph::TargetFormat::Sbvr);
  ASSERT_EQ(projection.overrides.size(), 1u);
  EXPECT_EQ(projection.overrides[0].primitive_type, "Resource");
  EXPECT_EQ(util::write_json_compact(util::Json(projection.overrides[0].fields)),
            R"({"label":"Money","props":{"a":"c","d":"e"}})");
}

// ---- expressions ----

// The rendering of the expression of `Policy p as: {expression}`, or the error text.
std::string rendered(std::string_view expression) {
  // The expression is wrapped in a minimal policy so the full builder path runs. On failure the
  // error text is returned instead of a rendering, so a case can expect either.
  auto ast = parse_source("Policy p as: " + std::string(expression));
  if (!ast) return ast.error().to_string();
  return policy::render(only_declaration<ast::Policy>(*ast).expression);
}

std::string tagged(std::string_view expression) {
  // Same wrapper, but returns the tagged JSON form, which shows node kinds that the rendering
  // hides.
  auto ast = parse_source("Policy p as: " + std::string(expression));
  if (!ast) return ast.error().to_string();
  return policy::expression_to_tagged_json(only_declaration<ast::Policy>(*ast).expression);
}

TEST(AstBuilderExpressions, PrecedenceAndOperators) {
  // and binds tighter than or, chains of one operator fold to the left, and redundant parentheses
  // leave no node. "notes = 1" is read as not applied to es = 1, and identifiers may use non-ASCII
  // letters and digits.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a or b and c", "(a OR (b AND c))"},
      {"a or b or c", "((a OR b) OR c)"},
      {"a and b and c", "((a AND b) AND c)"},
      {"not not x", "NOT NOT x"},
      {"not a = b", "NOT (a == b)"},
      {"notes = 1", "NOT (es == 1.0)"},
      {"-x as \"kg\"", "- x as \"kg\""},
      {"a - -b", "(a - - b)"},
      {"- - -5", "- - - 5.0"},
      {"a - b + c * d / e", "((a - b) + ((c * d) / e))"},
      {"((((x))))", "x"},
      {"(a or b) and c", "((a OR b) AND c)"},
      {"x = 5", "(x == 5.0)"},
      {"x != 1.50", "(x != 1.5)"},
      {"a >= 1 and a <= 2 and a > 0 and a < 3",
       "((((a >= 1.0) AND (a <= 2.0)) AND (a > 0.0)) AND (a < 3.0))"},
      {"x CONTAINS \"abc\"", "(x CONTAINS \"abc\")"},
      {"x StartsWith \"a\" or x endswith \"b\" or x matches \"c\"",
       "(((x STARTS_WITH \"a\") OR (x ENDS_WITH \"b\")) OR (x MATCHES \"c\"))"},
      {"t before \"2024-05-01T10:00:00Z\"", "(t BEFORE \"2024-05-01T10:00:00Z\")"},
      {"t AFTER u and t during interval(\"09:00\", \"17:00\")",
       "((t AFTER u) AND (t DURING interval(\"09:00\", \"17:00\")))"},
      {"u has_role \"admin\"", "(u HAS_ROLE \"admin\")"},
      {"f.quantity > 0", "(f.quantity > 0.0)"},
      {"10 \"kg\" as \"g\"", "10 kg as \"g\""},
      {"-5 \"kg\"", "- 5 kg"},
      {"TRUE or False", "(true OR false)"},
      {"größe = x٣", "(größe == x٣)"},
  };
  for (const auto& [expression, rendering] : cases) EXPECT_EQ(rendered(expression), rendering) << expression;
}

TEST(AstBuilderExpressions, PrimaryForms) {
  // Aggregate and quantifier names match in any case. Known collections are lower-cased (Flows
  // becomes flows) while Items stays as written, and a where clause of true is dropped from the
  // rendering.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"count(flows)", "COUNT(flows)"},
      {"COUNT(Flows)", "COUNT(flows)"},
      {"sum(flows.quantity)", "SUM(flows.quantity)"},
      {"avg(Items.weight)", "AVG(Items.weight)"},
      {"max(entities)", "MAX(entities)"},
      {"count(f in flows: f.quantity > 0)", "COUNT(f in flows: (f.quantity > 0.0))"},
      {"sum(f in flows over last 7 \"days\" where f.resource = \"Cash\": f.quantity)",
       "SUM(f in flows OVER LAST 7 \"days\" WHERE (f.resource == \"Cash\"): f.quantity)"},
      {"min(f in RELATIONS where true: f.x)", "MIN(f in relations: f.x)"},
      {"forall f in Flows: (f.quantity > 0)", "ForAll(f in flows: (f.quantity > 0.0))"},
      {"EXISTS_UNIQUE e in entities: (true)", "ExistsUnique(e in entities: true)"},
      {"exists r in resources: (r.unit = \"kg\")", "Exists(r in resources: (r.unit == \"kg\"))"},
      {"group_by(f in flows: f.resource) { count(f in flows: f) > 1 }",
       "group_by(f in flows: f.resource) { (COUNT(f in flows: f) > 1.0) }"},
      {"GROUP_BY(f in instances where f.qty > 0: f.resource) { true }",
       "group_by(f in instances WHERE (f.qty > 0.0): f.resource) { true }"},
  };
  for (const auto& [expression, rendering] : cases) EXPECT_EQ(rendered(expression), rendering) << expression;
}

TEST(AstBuilderExpressions, LiteralKinds) {
  // A string becomes a TimeLiteral only with a zone, Z or an offset; without one it stays a plain
  // string. An aggregation with no where clause gets the predicate true.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\"2024-05-01T10:00:00Z\"", R"({"type":"TimeLiteral","timestamp":"2024-05-01T10:00:00Z"})"},
      {"\"2024-05-01T10:00:00+02:00\"", R"({"type":"TimeLiteral","timestamp":"2024-05-01T10:00:00+02:00"})"},
      {"\"2024-05-01T10:00:00\"", R"({"type":"Literal","value":"2024-05-01T10:00:00"})"},
      {"\"a\\tb\"", R"({"type":"Literal","value":"a\tb"})"},
      {"\"\"\"raw \\n\"\"\"", R"({"type":"Literal","value":"raw \\n"})"},
      {"5", R"({"type":"Literal","value":5.0})"},
      {"true", R"({"type":"Literal","value":true})"},
      {"100.50 \"USD\"", R"({"type":"QuantityLiteral","value":"100.50","unit":"USD"})"},
      {"interval(\"09:00\", \"17:00\")", R"({"type":"IntervalLiteral","start":"09:00","end":"17:00"})"},
      {"a.b", R"({"type":"MemberAccess","object":"a","member":"b"})"},
      {"count(f in flows: f)",
       R"({"type":"AggregationComprehension","function":"Count","variable":"f","collection":{"type":"Variable",)"
       R"("name":"flows"},"predicate":{"type":"Literal","value":true},"projection":{"type":"Variable","name":"f"}})"},
  };
  for (const auto& [expression, json] : cases) EXPECT_EQ(tagged(expression), json) << expression;
}

// Chains at one level are folded in loops: their length costs no stack.
TEST(AstBuilderExpressions, LongChainsAreFoldedWithoutRecursion) {
  // Each chain has 100000 operands, so the tree must have 99999 binary nodes leaning left, with x0
  // at the bottom. Subtraction is included because its meaning depends on folding to the left.
  for (std::string_view op : {" and ", " or ", " + ", " * ", " - "}) {
    std::string expression = "x0";
    for (int i = 1; i < 100000; ++i) {
      expression += op;
      expression += "x";
    }
    auto ast = parse_source("Policy p as: " + expression);
    ASSERT_TRUE(ast.has_value()) << op;
    const policy::Expression* node = &only_declaration<ast::Policy>(*ast).expression;
    size_t depth = 0;
    // Following only left children must reach x0, which holds only if every fold put the earlier
    // part on the left.
    while (const auto* binary = node->get_if<policy::Expression::Binary>()) {
      node = &binary->left;
      ++depth;
    }
    EXPECT_EQ(depth, 99999u) << op;
    EXPECT_EQ(node->as<policy::Expression::Variable>().name, "x0");
  }
}

TEST(AstBuilderExpressions, NestingUpToTheParserLimitBuilds) {
  // Each parenthesis and each `not` is one level; the top expression is the first.
  std::string nested = std::string(120, '(') + "x" + std::string(120, ')');
  std::string nots;
  for (int i = 0; i < 120; ++i) nots += "not ";
  // Policy p is 120 nots around 120 parentheses; policy q adds 254 unary minus signs, which must
  // also build.
  auto ast = parse_source("Policy p as: " + nots + nested + "\nPolicy q as: " + std::string(254, '-') + "y");
  ASSERT_TRUE(ast.has_value()) << ast.error().to_string();
  const policy::Expression* node = &std::get<ast::Policy>(ast->declarations[0].node).expression;
  size_t nots_seen = 0;
  // Parentheses create no nodes, so the variable follows directly after the 120 Unary nodes.
  while (const auto* unary = node->get_if<policy::Expression::Unary>()) {
    node = &unary->operand;
    ++nots_seen;
  }
  EXPECT_EQ(nots_seen, 120u);
  EXPECT_TRUE(node->is<policy::Expression::Variable>());
  // 300 parentheses exceed the parser's limit and fail as a syntax error rather than a builder
  // error.
  auto too_deep = parse_source("Policy p as: " + std::string(300, '(') + "x" + std::string(300, ')'));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().kind(), ParseErrorKind::SyntaxError);
}

TEST(AstBuilderExpressions, ExpressionEntry) {
  // parse_expression gives a parse tree, and build_expression_tree turns it into an expression in
  // a separate step.
  auto tree = parse_expression("a and not b");
  ASSERT_TRUE(tree.has_value());
  auto expression = build_expression_tree(*tree);
  ASSERT_TRUE(expression.has_value());
  EXPECT_EQ(policy::render(*expression), "(a AND NOT b)");
}

}  // namespace
}  // namespace kiv::parser
