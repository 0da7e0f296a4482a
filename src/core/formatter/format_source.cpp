// Formatting a source text: parse, place its comments around the declarations, print.
#include "formatter/format_source.h"

#include <algorithm>
#include <vector>

#include "formatter/comments.h"
#include "formatter/printer.h"
#include "parser/builder/builder.h"
#include "parser/parse_source.h"
#include "parser/positions.h"

namespace kiv::formatter {
namespace {

// Byte offsets of one top-level declaration in the source: start is where its match begins, and
// code_end stops before any white space and comments the match swallowed at its end.
struct DeclarationSpan {
  size_t start = 0;
  size_t code_end = 0;  // one past its last token
};

bool is_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A declaration's match may end with white space and comments skipped before an optional
// item that did not match; its code ends before them.
size_t code_end(std::string_view source, size_t start, size_t end,
                const std::vector<SourceComment>& comments) {
  // Alternates two trims until neither applies: drop trailing white space, then drop a comment
  // that ends exactly at the trimmed end and begins inside the declaration. For a match "rule R
  // // c\n" at offset 0 (end 13), the line break goes (end 12), the comment recorded as 8 to 12
  // goes (end 8), the two spaces go (end 6), and 6 is returned.
  for (;;) {
    while (end > start && is_whitespace(source[end - 1])) --end;
    // The lower_bound needs the comments ordered by end offset.
    auto ending =
        std::lower_bound(comments.begin(), comments.end(), end,
                         [](const SourceComment& comment, size_t offset) { return comment.end < offset; });
    if (ending == comments.end() || ending->end != end || ending->begin < start) return end;
    end = ending->begin;
  }
}

std::vector<DeclarationSpan> declaration_spans(const parser::ParseTree& tree,
                                               const std::vector<SourceComment>& comments) {
  std::vector<DeclarationSpan> spans;
  // Spans keep the order of the tree's declaration children, which the binary search in
  // place_comments needs and which print_file relies on when it reads entry i as the comments of
  // declaration i.
  for (parser::ParseNode child : tree.root().children()) {
    if (child.rule() != parser::Rule::declaration) continue;
    spans.push_back(
        DeclarationSpan{child.start(), code_end(tree.source(), child.start(), child.end(), comments)});
  }
  return spans;
}

CommentPlan place_comments(std::string_view source, const parser::ParseTree& tree) {
  CommentPlan plan;
  plan.header = header_comments(source);
  std::vector<SourceComment> comments = scan_comments(source);
  std::vector<DeclarationSpan> spans = declaration_spans(tree, comments);
  plan.declarations.resize(spans.size());
  parser::LineIndex lines(source);
  for (SourceComment& comment : comments) {
    if (comment.in_header) continue;
    // The last span starting at or before the comment is the declaration it follows; next is the
    // index of the first declaration after it.
    auto following =
        std::upper_bound(spans.begin(), spans.end(), comment.begin,
                         [](size_t offset, const DeclarationSpan& span) { return offset < span.start; });
    const size_t next = static_cast<size_t>(following - spans.begin());
    if (next > 0) {
      const DeclarationSpan& previous = spans[next - 1];
      // A comment inside a declaration's code, such as one between lines of a multi-line
      // declaration, is printed above that declaration.
      if (comment.begin < previous.code_end) {
        plan.declarations[next - 1].leading.push_back(std::move(comment.text));
        continue;
      }
      // The start check keeps code_end - 1 from reading before an empty span.
      if (comment.after_code && previous.code_end > previous.start &&
          lines.at(previous.code_end - 1).line == comment.line) {
        plan.declarations[next - 1].trailing.push_back(std::move(comment.text));
        continue;
      }
    }
    if (next < spans.size()) {
      plan.declarations[next].leading.push_back(std::move(comment.text));
    } else {
      plan.closing.push_back(std::move(comment.text));
    }
  }
  return plan;
}

}  // namespace

std::expected<std::string, FormatError> format_source(std::string_view source, const FormatConfig& config) {
  auto tree = parser::parse_program(source);
  if (!tree) return std::unexpected(FormatError{std::move(tree.error()), std::nullopt});
  parser::ast::ByteSpan failed;
  auto ast = parser::build_ast(*tree, &failed);
  // build_ast reports the span of the declaration that failed through failed; a parse failure has
  // no such span.
  if (!ast) return std::unexpected(FormatError{std::move(ast.error()), failed});
  CommentPlan plan;
  if (config.preserve_comments) plan = place_comments(source, *tree);
  return print_file(*ast, config, plan);
}

// Options other than indentation keep their defaults, so comments must be kept and imports sorted
// for a match, and any byte difference, such as other line endings, gives false.
std::expected<bool, FormatError> check_format(std::string_view source, size_t indent_width, bool use_tabs) {
  FormatConfig config;
  config.indent_width = indent_width;
  config.use_tabs = use_tabs;
  auto formatted = format_source(source, config);
  if (!formatted) return std::unexpected(std::move(formatted.error()));
  return *formatted == source;
}

}  // namespace kiv::formatter
