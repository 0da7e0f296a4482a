// The grammar as a whole: every rule table and every decision about what the language
// accepts, as accept/reject tables and as the shapes of the trees it builds.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "parser/parse_source.h"

namespace kiv::parser {
namespace {

// The tree as nested rule names, e.g. "(name (string_literal))". A link of an expression
// chain that only passes its single operand through (same start, one child) is replaced by
// that child, and so is a primary_expr, so expressions stay readable.
std::string shape(ParseNode node) {
  // Rules of the expression precedence chain, plus primary_expr, that the shape may hide when they
  // only pass on one operand.
  static constexpr Rule kChainRules[] = {
      Rule::or_expr,         Rule::and_expr,      Rule::not_expr,
      Rule::comparison_expr, Rule::additive_expr, Rule::multiplicative_expr,
      Rule::unary_expr,      Rule::cast_expr,     Rule::primary_expr};
  bool hidden = false;
  if (node.child_count() == 1) {
    for (Rule rule : kChainRules) {
      // primary_expr with one child is always hidden; a chain rule only when its child starts
      // where it starts, so "not x" and "-5" keep their not_expr and unary_expr nodes.
      if (node.rule() == rule &&
          (rule == Rule::primary_expr || node.first_child()->start() == node.start())) {
        hidden = true;
      }
    }
  }
  std::string out;
  // Children are shaped recursively and joined with single spaces.
  for (ParseNode child : node.children()) {
    if (!out.empty()) out += ' ';
    out += shape(child);
  }
  // A hidden node contributes only its children's shapes, with no name and no parentheses of its
  // own.
  if (hidden) return out;
  std::string name(node.rule_name());
  // A node with no children becomes just "(name)".
  return out.empty() ? "(" + name + ")" : "(" + name + " " + out + ")";
}

// The shape of the first declaration's inner node of a parsed program, or the error text.
std::string declaration_shape(std::string_view source) {
  auto tree = parse_program(source);
  if (!tree) return tree.error().to_string();
  for (ParseNode child : tree->root().children()) {
    if (child.rule() != Rule::declaration) continue;
    ParseNode inner = *child.first_child();
    // A plain declaration wraps its declaration in declaration_inner, which is unwrapped here; an
    // export_decl is kept, together with its declaration_inner.
    if (inner.rule() == Rule::declaration_inner) inner = *inner.first_child();
    return shape(inner);
  }
  return "no declaration";
}

// The shape of an expression written as the body of a policy.
std::string expression_shape(std::string_view expression) {
  // The expression is parsed as the body of a policy, since the grammar reads expressions there.
  std::string source = "Policy p as: " + std::string(expression);
  auto tree = parse_program(source);
  if (!tree) return tree.error().to_string();
  ParseNode declaration = *tree->root().first_child(Rule::declaration);
  // Goes from declaration through its inner node to policy_decl; this dereferences without checks,
  // so the policy must have parsed.
  ParseNode policy = *declaration.first_child()->first_child();
  return shape(*policy.first_child(Rule::expression));
}

// True only when the whole program parses.
bool accepts(std::string_view source) {
  return parse_program(source).has_value();
}

struct Case {
  std::string_view source;
  bool accepted;
};

// Prints the source and the parser's message for each row whose outcome differs from the table.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto tree = parse_program(c.source);
    EXPECT_EQ(tree.has_value(), c.accepted)
        << c.source << "\n  " << (tree ? std::string("accepted") : tree.error().to_string());
  }
}

TEST(GrammarLexical, Tokens) {
  expect_cases({
      {"// note", true},  // comment on the last line without a line break
      {"Entity \"A\" // trailing\n// another\nEntity \"B\"", true},
      {"Entity \"a//b\"", true},  // `//` inside a string is content
      {"Entity \"a\\u{1F600}b\"", true},
      {"Entity \"a\\u{}b\"", false},
      {"Entity \"a\\u{1234567}b\"", false},
      {"Entity \"a\\qb\"", false},
      {"Entity \"\\\\ \\\" \\n \\r \\t\"", true},
      {"Entity \"a\\/b\"", false},
      {"Entity \"line\nbreak\"", true},  // raw line breaks are allowed by the grammar
      {"Entity \"\"\"two \"quoted\"\nlines\"\"\"", true},
      {"Entity \"\"\"a\"\"\"\"\"", false},
      {"Flow \"R\" from \"A\" to \"B\" quantity -12.50", true},
      {"Flow \"R\" from \"A\" to \"B\" quantity - 12", false},
      {"Flow \"R\" from \"A\" to \"B\" quantity 1.", false},
      {"Flow \"R\" from \"A\" to \"B\" quantity .5", false},
      {"Flow \"R\" from \"A\" to \"B\" quantity +5", false},
      {"Flow \"R\" from \"A\" to \"B\" quantity 1e5", false},
      {"Entity \"A\" v1.2.3", true},
      {"Entity \"A\" v1.2", false},
      {"Entity \"A\" v1.2.3-beta", false},
      {"ENTITY \"A\"", true},
      {"Policy p as: TRUE", true},
      {"Policy p as: False", true},
      {"Role \"R\" in\tsales", true},
      {"Role \"R\" in//c\nsales", false},
      {"Role \"R\" insales", false},
      {"Entity \"A\" in größe", true},
      {"Entity \"A\" in 数量", true},
      {"Entity \"A\" in x٣", true},
      {"Entity \"A\" in _x1", true},
      {"Entity \"A\" in a-b", false},
      {"Entity \"A\" in a.b", false},
      {"Entity \"A\" in 1abc", false},
      {"Entity \"A\" in 😀", false},  // a symbol, not a letter
  });
}

TEST(GrammarLexical, AtomicRulesHideTheirParts) {
  // string_content and escape_sequence never show up; the literal is one node.
  EXPECT_EQ(declaration_shape("Entity \"a\\n\\u{41}\""), "(entity_decl (name (string_literal)))");
  EXPECT_EQ(declaration_shape("Role \"R\" in  \t sales"),
            "(role_decl (name (string_literal)) (in_keyword) (identifier))");
  // The in_keyword node's text includes the whitespace that follows it, and the identifier holds
  // only the word.
  auto tree = parse_program("Entity \"A\" in   domain");
  ASSERT_TRUE(tree);
  ParseNode entity = *tree->root().first_child(Rule::declaration)->first_child()->first_child();
  EXPECT_EQ(entity.first_child(Rule::in_keyword)->text(), "in   ");
  EXPECT_EQ(entity.first_child(Rule::identifier)->text(), "domain");
}

TEST(GrammarLexical, NamesAreStringsOrMultilineStrings) {
  // A name node holds either a triple-quoted multiline_string or an ordinary string_literal.
  EXPECT_EQ(declaration_shape("Entity \"\"\"A\"\"\""), "(entity_decl (name (multiline_string)))");
  EXPECT_EQ(declaration_shape("Entity \"A\""), "(entity_decl (name (string_literal)))");
}

TEST(GrammarFile, HeaderAndOrder) {
  // Annotations must come first, then imports, then declarations; reversing any two of these is
  // rejected, and an import list needs at least one item but may end in one trailing comma.
  expect_cases({
      {"", true},
      {"   \n\t\r\n  ", true},
      {"// only\n// comments\n", true},
      {"@namespace \"a\" @version \"1\" @owner \"o\" @profile \"p\"", true},
      {"@NAMESPACE \"a\"", true},
      {"@author \"a\"", false},
      {"@namespace a", false},
      {"import { A } from \"x\"", true},
      {"import { A, } from \"x\"", true},
      {"import { A as B, C } from \"x\"", true},
      {"import {} from \"x\"", false},
      {"import { A,, } from \"x\"", false},
      {"import * as core from \"core\"", true},
      {"import * from \"core\"", false},
      {"@namespace \"a\"\nimport * as c from \"c\"\nEntity \"A\"", true},
      {"Entity \"A\"\n@namespace \"a\"", false},
      {"Entity \"A\"\nimport * as c from \"c\"", false},
      {"import * as c from \"c\"\n@namespace \"a\"", false},
      {"export Entity \"A\"", true},
      {"export export Entity \"A\"", false},
      {"Entity \"A\" Entity \"B\"", true},  // several declarations may share a line
  });
  // Even an empty source yields a file_header node and the EOI node.
  auto empty = parse_program("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(shape(empty->root()), "(program (file_header) (EOI))");
  // One annotation and one named import, with the `as` alias giving the import_item a second
  // identifier.
  auto header = parse_program("@namespace \"n\" import { A as B } from \"m\"");
  ASSERT_TRUE(header);
  EXPECT_EQ(
      shape(header->root()),
      "(program (file_header (annotation (annotation_name) (string_literal)) (import_decl (import_specifier "
      "(import_named (import_item (identifier) (identifier)))) (string_literal))) (EOI))");
}

TEST(GrammarDeclarations, AcceptedAndRejected) {
  // Each declaration kind with accepted and rejected forms; of note, Policy takes a kind and a
  // modality only together with a priority, and annotations must come before the version.
  expect_cases({
      {"Dimension \"Mass\"", true},
      {"Unit \"kg\" of \"Mass\" factor 1 base \"kg\"", true},
      {"Unit \"g\" of \"Mass\" factor 0.001 base \"kg\"", true},
      {"Entity \"Warehouse\" v1.0.0 @replaces \"Depot\" v0.9.0 in logistics", true},
      {"Entity \"B\" @replaces \"A\" v1.0.0 @changes [\"x\", \"y\"]", true},
      {"Entity \"B\" V 1.0.0", true},
      {"Entity \"B\" @changes []", false},
      {"Entity \"B\" @changes [\"x\",]", false},
      {"Entity \"B\" @owner \"x\"", false},
      {"Resource \"Money\" USD in finance", true},
      {"Resource \"Money\" in finance", true},
      {"Resource \"Money\" USD", true},
      {"Resource \"Pallet\" @replaces \"Crate\" units", true},
      {"Flow \"Pallet\" @cadence \"daily\" from \"Warehouse\" to \"Store\" quantity 40", true},
      {"Flow \"P\" @meta {\"a\": {\"b\": [\"c\"]}, \"d\": true \"e\": -1.5} from \"A\" to \"B\"", true},
      {"Flow \"P\" @flag TRUE from \"A\" to \"B\"", true},
      {"Flow \"P\" from \"A\"", false},
      {"Flow P from \"A\" to \"B\"", false},
      {"Pattern \"code\" matches \"^[A-Z]+$\"", true},
      {"Pattern \"code\" \"^[A-Z]+$\"", false},
      {"Role \"Operator\"", true},
      {"Relation \"r\" subject: \"A\" predicate: \"p\" object: \"B\"", true},
      {"Relation \"r\" subject : \"A\" predicate:\"p\" object: \"B\" via: flow \"F\"", true},
      {"Relation \"r\" subject: \"A\" object: \"B\"", false},
      {"Instance order_1 of \"Order\"", true},
      {"Instance order_1 of \"Order\" { qty: 3 status: \"open\", }", true},
      {"Instance order_1 of \"Order\" { }", true},
      {"Instance order_1 of \"Order\" { qty 3 }", false},
      {"Instance \"order\" of \"Order\"", false},
      {"ConceptChange \"c\" @from_version v1.0.0 @to_version v2.0.0 @migration_policy auto @breaking_change "
       "true",
       true},
      {"conceptchange \"c\"", true},
      {"ConceptChange \"c\" @from_version 1.0.0", false},
      {"ConceptChange \"c\" @breaking_change yes", false},
      {"Policy p as: true", true},
      {"POLICY p as : true", true},
      {"Policy max_load per Constraint Obligation priority 1 @rationale \"Safety\" v1.0.0 as: f.quantity <= "
       "40",
       true},
      {"Policy p per Derivation Permission priority -3 as: true", true},
      {"Policy p per Obligation Obligation priority 1 as: true", true},
      {"Policy p per Constraint Obligation as: true", false},
      {"Policy p per Permission Obligation priority 1 as: true", false},
      {"Policy p @tags [\"a\", \"b\"] @tags \"c\" @rationale \"r\" as: true", true},
      {"Policy p @tags [] as: true", false},
      {"Policy p v1.0.0 @rationale \"r\" as: true", false},  // annotations come before the version
      {"Policy p as: ", false},
      {"Policy p: true", false},
      {"Metric \"throughput\" as: sum(f in flows: f.quantity) @threshold 100 @severity \"warning\"", true},
      {"Metric \"m\" as: 1 @refresh_interval 5 \"minutes\" @unit \"kg\" @target 2.5 @window 7 \"days\"",
       true},
      {"Metric \"m\" as: 1 @window 7", false},
      {"Metric \"m\" as: 1 @color \"red\"", false},
      {"Mapping \"m\" for calm { }", true},
      {"Mapping \"m\" for PROTO { entity \"A\" -> Table { } }", true},
      {"Mapping \"m\" for kg { Entity \"A\" -> node { type: \"x\", meta: {\"k\": \"v\"} flag: true } }",
       true},
      {"Mapping \"m\" for xml { }", false},
      {"Mapping \"m\" for calm { Thing \"A\" -> node { } }", false},
      {"Projection \"p\" for protobuf { Resource \"R\" { message: \"M\", fields: { \"a\" -> \"b\", \"c\" -> "
       "\"d\" } } }",
       true},
      {"Projection \"p\" for sbvr { Flow \"F\" { } }", true},
      {"Projection \"p\" for sbvr { Flow \"F\" { x: true } }", false},
  });
}

TEST(GrammarDeclarations, ResourceUnitAndDomain) {
  // The unit identifier of a resource is optional, and the domain comes after the in keyword.
  EXPECT_EQ(declaration_shape("Resource \"Money\" USD in finance"),
            "(resource_decl (name (string_literal)) (identifier) (in_keyword) (identifier))");
  // `in` is the domain clause here, not a unit named `in`.
  EXPECT_EQ(declaration_shape("Resource \"Money\" in finance"),
            "(resource_decl (name (string_literal)) (in_keyword) (identifier))");
  EXPECT_EQ(declaration_shape("Resource \"Money\" USD"),
            "(resource_decl (name (string_literal)) (identifier))");
  // A declaration word on the next line is not taken as the unit, in any letter case.
  for (std::string_view next : {"Unit \"kg\" of \"Mass\" factor 1 base \"kg\"", "ENTITY \"Bank\"",
                                "export Entity \"Bank\"", "policy p as: true", "Dimension \"D\""}) {
    // The resource ends at the line break, and the next line starts a declaration of its own.
    std::string source = "Resource \"Money\"\n" + std::string(next);
    auto tree = parse_program(source);
    ASSERT_TRUE(tree) << source;
    // The header, the two declarations and EOI make four children; the unit was not taken from the
    // next line.
    EXPECT_EQ(tree->root().child_count(), 4u) << source;  // header, two declarations, EOI
  }
  // A word that merely starts with a declaration word is a unit.
  EXPECT_EQ(declaration_shape("Resource \"Money\" units"),
            "(resource_decl (name (string_literal)) (identifier))");
  EXPECT_EQ(declaration_shape("Resource \"Money\" unit_2"),
            "(resource_decl (name (string_literal)) (identifier))");
}

TEST(GrammarDeclarations, SharedPrefixes) {
  // Returns the target_format text of the first mapping, or "error" when the program is rejected.
  auto target = [](std::string_view source) {
    auto tree = parse_program(source);
    if (!tree) return std::string("error");
    ParseNode mapping = *tree->root().first_child(Rule::declaration)->first_child()->first_child();
    return std::string(mapping.first_child(Rule::target_format)->text());
  };
  // protobuf is read in full rather than stopping at its prefix proto.
  EXPECT_EQ(target("Mapping \"m\" for proto { }"), "proto");
  EXPECT_EQ(target("Mapping \"m\" for protobuf { }"), "protobuf");
  // @replaces gets its own ea_replaces node, while @cadence goes through the generic identifier
  // and annotation_value form.
  EXPECT_EQ(
      declaration_shape("Flow \"F\" @replaces \"E\" from \"A\" to \"B\""),
      "(flow_decl (string_literal) (flow_annotation (ea_replaces) (name (string_literal))) (string_literal) "
      "(string_literal))");
  EXPECT_EQ(declaration_shape("Flow \"F\" @cadence \"daily\" from \"A\" to \"B\""),
            "(flow_decl (string_literal) (flow_annotation (identifier) (annotation_value (string_literal))) "
            "(string_literal) (string_literal))");
  // The first Obligation is read as the policy_kind and the second as the policy_modality.
  EXPECT_EQ(
      declaration_shape("Policy p per Obligation Obligation priority 1 as: true"),
      "(policy_decl (identifier) (policy_kind) (policy_modality) (number) (expression (literal (boolean))))");
  EXPECT_EQ(declaration_shape("export Entity \"A\""),
            "(export_decl (declaration_inner (entity_decl (name (string_literal)))))");
}

TEST(GrammarExpressions, AcceptedAndRejected) {
  // Of note: comparisons do not chain, a quantifier body needs parentheses, a comprehension
  // accepts the collections tried here but not things or items, a cast cannot be cast again, and
  // an identifier starting with true is rejected.
  const std::vector<std::pair<std::string_view, bool>> expressions = {
      {"a or b and c", true},
      {"a = b = c", false},
      {"a < b < c", false},
      {"not not x", true},
      {"a - -b", true},
      {"- - 5", true},
      {"x contains \"abc\"", true},
      {"x CONTAINS \"abc\"", true},
      {"x has_role \"admin\"", true},
      {"x startswith \"a\" and y endswith \"b\" or z matches \"c\"", true},
      {"t before \"2024-05-01T10:00:00Z\" and t after \"2024-05-01T10:00:00+02:00\"", true},
      {"t during interval(\"09:00\", \"17:00\")", true},
      {"count(flows)", true},
      {"count(f in flows: f.quantity)", true},
      {"sum(f in flows over last 7 \"days\" where f.resource = \"Cash\": f.quantity)", true},
      {"sum(flows.quantity)", true},
      {"avg(x)", true},
      {"max(f in relations where f.weight > 2: f.weight) > 1", true},
      {"sum(f in things: f.x)", false},
      {"exists f in flows: f.quantity > 0", false},
      {"exists f in flows: (f.quantity > 0)", true},
      {"exists_unique e in entities: (e.name = \"A\")", true},
      {"forall r in resources: (r.unit = \"kg\")", true},
      {"forall f in items: (f)", false},
      {"10 \"kg\" as \"g\"", true},
      {"-x as \"kg\"", true},
      {"x as \"kg\" as \"g\"", false},
      {"group_by(f in flows: f.resource) { count(f in flows: f) > 1 }", true},
      {"group_by(f in flows where f.quantity > 0: f.resource) { true }", true},
      {"group_by(f in flows: f.resource)", false},
      {"@order_1 = 1", true},
      {"a.b.c", false},
      {"a.b", true},
      {"(((a)))", true},
      {"((a)", false},
      {"\"\"\"multi\nline\"\"\" = x", true},
      {"trueValue > 1", false},
      {"true_value > 1", false},
      {"value_true > 1", true},
      {"notes = 1", true},
      {"a * b / c + d - e", true},
      {"a +", false},
      {"", false},
      {"x // comment\n and y", true},
  };
  // Each expression is wrapped as a policy body so that the whole program is parsed.
  for (const auto& [expression, accepted] : expressions) {
    std::string source = "Policy p as: " + std::string(expression);
    auto tree = parse_program(source);
    EXPECT_EQ(tree.has_value(), accepted)
        << expression << "\n  " << (tree ? std::string("accepted") : tree.error().to_string());
  }
}

TEST(GrammarExpressions, PrecedenceAndAssociativity) {
  // An or chain keeps all its operands flat under one or_expr; and binds tighter than or, and not
  // takes the whole comparison after it.
  const std::vector<std::pair<std::string_view, std::string_view>> shapes = {
      {"a or b and c", "(expression (or_expr (identifier) (and_expr (identifier) (identifier))))"},
      {"a or b or c", "(expression (or_expr (identifier) (identifier) (identifier)))"},
      {"not a = b", "(expression (not_expr (comparison_expr (identifier) (comparison_op) (identifier))))"},
      {"not not x", "(expression (not_expr (not_expr (identifier))))"},
      {"-x as \"kg\"", "(expression (unary_expr (cast_expr (identifier) (string_literal))))"},
      {"a - -b", "(expression (additive_expr (identifier) (add_op) (unary_expr (identifier))))"},
      {"a + b * c",
       "(expression (additive_expr (identifier) (add_op) (multiplicative_expr (identifier) (mul_op) "
       "(identifier))))"},
      {"(a + b) * c",
       "(expression (multiplicative_expr (expression (additive_expr (identifier) (add_op) "
       "(identifier))) (mul_op) (identifier)))"},
      // The sign in an expression is the prefix minus, also before a quantity.
      {"-5", "(expression (unary_expr (literal (number))))"},
      {"-5 \"kg\"", "(expression (unary_expr (literal (quantity_literal (number) (string_literal)))))"},
      // `notes` reads as `not es`.
      {"notes = 1",
       "(expression (not_expr (comparison_expr (identifier) (comparison_op) (literal (number)))))"},
  };
  for (const auto& [expression, expected] : shapes)
    EXPECT_EQ(expression_shape(expression), expected) << expression;
}

TEST(GrammarExpressions, PrimaryForms) {
  // Known collection names become a collection node and other names an identifier; a time_literal
  // needs a zone of Z or an offset and no fractional seconds, otherwise the text stays a
  // string_literal.
  const std::vector<std::pair<std::string_view, std::string_view>> shapes = {
      {"x.y", "(expression (member_access (identifier) (identifier)))"},
      {"x", "(expression (identifier))"},
      {"count(flows)", "(expression (aggregation_expr (aggregate_fn) (aggregation_simple (collection))))"},
      {"sum(flows.quantity)",
       "(expression (aggregation_expr (aggregate_fn) (aggregation_simple (collection) (identifier))))"},
      {"sum(items.quantity)",
       "(expression (aggregation_expr (aggregate_fn) (aggregation_simple (identifier) (identifier))))"},
      {"count(f in flows: f.quantity)",
       "(expression (aggregation_expr (aggregate_fn) (aggregation_comprehension (identifier) (collection) "
       "(expression (member_access (identifier) (identifier))))))"},
      {"sum(f in flows over last 7 \"days\" where f.ok: f.q)",
       "(expression (aggregation_expr (aggregate_fn) (aggregation_comprehension (identifier) (collection) "
       "(window_clause (number) (string_literal)) (expression (member_access (identifier) (identifier))) "
       "(expression (member_access (identifier) (identifier))))))"},
      {"forall f in flows: (f.ok)",
       "(expression (quantified_expr (quantifier) (identifier) (collection) (expression (member_access "
       "(identifier) (identifier)))))"},
      {"group_by(f in flows: f.r) { true }",
       "(expression (group_by_expr (identifier) (collection) (expression (member_access (identifier) "
       "(identifier))) (expression (literal (boolean)))))"},
      {"@order_1", "(expression (instance_reference))"},
      {"\"2024-05-01T10:00:00Z\"", "(expression (literal (time_literal)))"},
      {"\"2024-05-01T10:00:00+02:00\"", "(expression (literal (time_literal)))"},
      {"\"2024-05-01T10:00:00\"", "(expression (literal (string_literal)))"},
      {"\"2024-05-01\"", "(expression (literal (string_literal)))"},
      {"\"2024-05-01T10:00:00.5Z\"", "(expression (literal (string_literal)))"},
      {"\"\"\"text\"\"\"", "(expression (literal (multiline_string)))"},
      {"interval(\"09:00\", \"17:00\")",
       "(expression (literal (interval_literal (string_literal) (string_literal))))"},
      {"100 \"kg\"", "(expression (literal (quantity_literal (number) (string_literal))))"},
      {"10 \"kg\" as \"g\"",
       "(expression (cast_expr (literal (quantity_literal (number) (string_literal))) "
       "(string_literal)))"},
      {"2.5", "(expression (literal (number)))"},
      {"FALSE", "(expression (literal (boolean)))"},
      // A keyword that is only a prefix of the word still wins where it is tried first.
      {"counter", "(expression (identifier))"},
      {"count", "(expression (identifier))"},
  };
  for (const auto& [expression, expected] : shapes)
    EXPECT_EQ(expression_shape(expression), expected) << expression;
}

TEST(GrammarEntry, ExpressionRuleMatchesAPrefix) {
  // parse_expression reads the longest expression at the start of the input and leaves the rest
  // unparsed.
  auto tree = parse_expression("a and b  trailing");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->root().rule(), Rule::expression);
  // Implicit skipping before an absent repetition belongs to the node, as with every rule.
  EXPECT_EQ(tree->root().text(), "a and b  ");
  // end() is an offset into the source, so everything after it is the unread tail.
  EXPECT_EQ(tree->source().substr(tree->root().end()), "trailing");

  // Leading whitespace is not skipped, so input starting with a space is rejected, as is empty
  // input.
  EXPECT_FALSE(parse_expression(" a"));  // nothing is skipped before the expression
  EXPECT_FALSE(parse_expression(""));
  auto whole = parse_expression("sum(f in flows: f.q) > 3");
  ASSERT_TRUE(whole);
  // 24 is the full length of the input, so the comparison consumed the whole aggregation and its
  // operand.
  EXPECT_EQ(whole->root().end(), 24u);
}

TEST(GrammarTree, NodesExposeRuleTextOffsetsAndChildren) {
  // The version starts at offset 12 because "Entity", a space, the quoted "A" and a space take 11
  // characters and the v takes one more.
  std::string source = "Entity \"A\" v1.0.0 in sales\nRole \"R\"";
  auto tree = parse_program(source);
  ASSERT_TRUE(tree);
  ParseNode root = tree->root();
  EXPECT_EQ(root.rule(), Rule::program);
  EXPECT_EQ(root.text(), source);
  std::vector<Rule> top;
  for (ParseNode child : root.children()) top.push_back(child.rule());
  EXPECT_EQ(top, (std::vector<Rule>{Rule::file_header, Rule::declaration, Rule::declaration, Rule::EOI}));
  ParseNode entity = *root.first_child(Rule::declaration)->first_child()->first_child();
  ParseNode version = *entity.first_child(Rule::version);
  // The version node's text excludes the leading v.
  EXPECT_EQ(version.text(), "1.0.0");
  EXPECT_EQ(version.start(), 12u);
  EXPECT_EQ(version.end(), 17u);
  EXPECT_FALSE(version.has_children());
  EXPECT_FALSE(version.first_child());
  // The four children are name, version, in_keyword and identifier.
  EXPECT_EQ(entity.child_count(), 4u);
  ParseNode eoi = *root.first_child(Rule::EOI);
  // EOI sits at the very end of the source and covers no text.
  EXPECT_EQ(eoi.start(), source.size());
  EXPECT_EQ(eoi.text(), "");
}

TEST(GrammarRobustness, DeepAndLargeInputs) {
  // Long chains are repetitions, not nesting: they parse at any length.
  std::string chain = "Policy p as: x";
  // 100000 and operators form one repetition, not 100000 levels of nesting.
  for (int i = 0; i < 100000; ++i) chain += " and x";
  EXPECT_TRUE(accepts(chain));
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "Entity \"E" + std::to_string(i) + "\"\n";
  auto tree = parse_program(many);
  ASSERT_TRUE(tree);
  // 20000 declarations plus the header and EOI give 20002 children.
  EXPECT_EQ(tree->root().child_count(), 20002u);

  // Nesting up to the limit parses; one level more is a syntax error, never a crash.
  auto nested = [](size_t levels, std::string_view open, std::string_view close) {
    std::string text = "Policy p as: ";
    for (size_t i = 0; i < levels; ++i) text += open;
    text += "x";
    for (size_t i = 0; i < levels; ++i) text += close;
    return text;
  };
  // kMaxNestingDepth - 1 levels of any nesting form are accepted, and one more level of
  // parentheses is rejected.
  EXPECT_TRUE(accepts(nested(kMaxNestingDepth - 1, "(", ")")));
  EXPECT_FALSE(accepts(nested(kMaxNestingDepth, "(", ")")));
  EXPECT_TRUE(accepts(nested(kMaxNestingDepth - 1, "not ", "")));
  EXPECT_TRUE(accepts(nested(kMaxNestingDepth - 1, "-", "")));
  for (std::string_view open : {"(", "not ", "-", "count(f in flows: ", "forall f in flows: (", "- (not "}) {
    // Forms that open a bracket close with ")"; not and minus need no closer.
    std::string close = open == "(" || open == "count(f in flows: " || open == "forall f in flows: (" ? ")"
                        : open == "- (not "                                                           ? ")"
                                                                                                      : "";
    // A million levels must fail with an ordinary syntax error for every opener.
    auto result = parse_program(nested(1000000, open, close));
    ASSERT_FALSE(result) << open;
    EXPECT_EQ(result.error().kind(), ParseErrorKind::SyntaxError);
  }
  // 100000 nested objects in an annotation value are rejected even though they are never closed.
  std::string objects = "Flow \"F\" @m ";
  for (int i = 0; i < 100000; ++i) objects += "{\"k\": ";
  EXPECT_FALSE(accepts(objects + "1"));
}

TEST(GrammarRobustness, UnusualCharacters) {
  // NUL and every plane are ordinary characters inside strings and comments.
  EXPECT_TRUE(accepts(std::string("Entity \"a\0b\"", 12)));
  // 9 characters for the comment line, break included, and 10 for the declaration, 19 in all.
  EXPECT_TRUE(accepts(std::string("// \0 nul\nEntity \"a\"", 19)));
  // A NUL outside any string or comment, here after the declaration, is rejected.
  EXPECT_FALSE(accepts(std::string("Entity \"a\"\0", 11)));
  EXPECT_TRUE(accepts("Entity \"\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xEF\xBF\xBF \xC2\x80\""));
  EXPECT_TRUE(accepts("Entity \"A\" in \xF0\x90\x90\x80"));  // U+10400, a letter outside the BMP
  // Bytes that are not valid UTF-8 are rejected even inside a string.
  EXPECT_FALSE(accepts("Entity \"\xFF\""));
  EXPECT_FALSE(accepts("Entity \"\xED\xA0\x80\""));  // an encoded surrogate
  EXPECT_FALSE(accepts("Entity \"\xC0\xAF\""));      // an overlong form
}

}  // namespace
}  // namespace kiv::parser
