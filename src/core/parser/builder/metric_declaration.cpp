// Metrics and the metadata their annotations give.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "parser/builder/declarations.h"
#include "parser/builder/durations.h"
#include "parser/builder/expressions.h"
#include "parser/builder/keywords.h"
#include "parser/builder/literals.h"
#include "parser/builder/numbers.h"
#include "util/echo.h"

namespace kiv::parser::builder {
namespace {

using graph::MetricSeverity;

// find_keyword lower-cases the decoded severity before comparing, so "Warning" or "ERROR" match
// these words.
constexpr std::array<KeywordValue<MetricSeverity>, 4> kSeverities = {{
    {"info", MetricSeverity::Info},
    {"warning", MetricSeverity::Warning},
    {"error", MetricSeverity::Error},
    {"critical", MetricSeverity::Critical},
}};

// `@refresh_interval n "u"` and `@window n "u"`.
Built<util::Duration> take_duration(ChildCursor& children, ParseNode annotation, const BuildContext& context,
                                    const char* missing_amount, const char* missing_unit) {
  // The amount must come before the unit.
  std::optional<ParseNode> amount = children.take(Rule::number);
  if (!amount) return grammar_error(missing_amount);
  std::optional<ParseNode> unit = children.take(Rule::string_literal);
  if (!unit) return grammar_error(missing_unit);
  // Both children are taken before either is parsed, so a missing unit is reported ahead of a bad
  // amount. The amount is an unsigned 64-bit integer: "-5" fails with "Invalid integer", while
  // "+5" is accepted.
  KIV_ASSIGN_OR_RETURN(uint64_t count, parse_duration_amount(amount->text()));
  KIV_ASSIGN_OR_RETURN(std::string unit_text, decode_string_literal(unit->text()));
  // The unit word is decoded as a string literal first, so its escapes are resolved before
  // make_duration sees it.
  return make_duration(count, unit_text, context.position(annotation));
}

// Threshold and target keep the exact decimal, not a double.
Built<util::Decimal> take_decimal(ChildCursor& children, const char* missing) {
  std::optional<ParseNode> number = children.take(Rule::number);
  if (!number) return grammar_error(missing);
  return parse_decimal(number->text());
}

Built<std::string> take_string(ChildCursor& children, const char* missing) {
  std::optional<ParseNode> text = children.take(Rule::string_literal);
  if (!text) return grammar_error(missing);
  return decode_string_literal(text->text());
}

Built<void> apply_metric_annotation(ParseNode annotation, const BuildContext& context,
                                    ast::MetricMetadata& metadata) {
  // The first child is the annotation word, whose rule picks the case; the value children follow
  // it. Each case assigns its field, so a repeated annotation replaces the earlier value.
  ChildCursor children(annotation);
  std::optional<ParseNode> word = children.take();
  if (!word) return grammar_error("Empty annotation");
  switch (word->rule()) {
    case Rule::ma_refresh_interval: {
      KIV_ASSIGN_OR_RETURN(metadata.refresh_interval,
                           take_duration(children, annotation, context, "Expected refresh interval value",
                                         "Expected refresh interval unit"));
      return {};
    }
    case Rule::ma_window: {
      KIV_ASSIGN_OR_RETURN(metadata.window, take_duration(children, annotation, context,
                                                          "Expected window value", "Expected window unit"));
      return {};
    }
    case Rule::ma_unit: {
      KIV_ASSIGN_OR_RETURN(metadata.unit, take_string(children, "Expected unit"));
      return {};
    }
    case Rule::ma_threshold: {
      KIV_ASSIGN_OR_RETURN(metadata.threshold, take_decimal(children, "Expected threshold value"));
      return {};
    }
    case Rule::ma_target: {
      KIV_ASSIGN_OR_RETURN(metadata.target, take_decimal(children, "Expected target value"));
      return {};
    }
    case Rule::ma_severity: {
      KIV_ASSIGN_OR_RETURN(std::string severity, take_string(children, "Expected severity"));
      // An unknown word leaves the optional empty, which the next check turns into an error naming
      // the allowed words.
      metadata.severity = find_keyword(kSeverities, severity);
      if (!metadata.severity) {
        const LineColumn at = context.position(annotation);
        return grammar_error(
            fmt::format("Unknown severity '{}' at {}:{} (expected one of: info, warning, error, critical)",
                        util::echo(severity), at.line, at.column));
      }
      return {};
    }
    default: {
      // The error reports the word's raw text and the annotation's line and column.
      const LineColumn at = context.position(annotation);
      return grammar_error(fmt::format("Unknown metric annotation '{}' at {}:{}", util::echo(word->text()),
                                       at.line, at.column));
    }
  }
}

}  // namespace

Built<ast::Metric> build_metric(ParseNode declaration, const BuildContext& context) {
  // Children are read in order: name, expression, then any annotations. The name is decoded before
  // the expression is built, so a bad name is reported first.
  ChildCursor children(declaration);
  std::optional<ParseNode> name = children.take(Rule::name);
  if (!name) return grammar_error("Expected metric name");
  KIV_ASSIGN_OR_RETURN(std::string decoded_name, decode_name(*name));
  std::optional<ParseNode> body = children.take(Rule::expression);
  if (!body) return grammar_error("Expected metric expression");
  KIV_ASSIGN_OR_RETURN(policy::Expression expression, build_expression(*body));
  ast::MetricMetadata metadata;
  // Annotations are applied in order until the next child is not one. The first failing annotation
  // aborts the whole metric.
  while (std::optional<ParseNode> annotation = children.take(Rule::metric_annotation)) {
    KIV_RETURN_IF_ERROR(apply_metric_annotation(*annotation, context, metadata));
  }
  // The stored span is the name node's, not the whole declaration's.
  return ast::Metric{std::move(decoded_name), std::move(expression), std::move(metadata), span_of(*name)};
}

}  // namespace kiv::parser::builder
