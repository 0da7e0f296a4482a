// The canonical layout of a file: opening comments, file annotations, imports, and the
// declarations with their comments.
#include "formatter/printer.h"

#include <algorithm>
#include <variant>

#include "formatter/declaration_printer.h"
#include "formatter/source_text.h"
#include "util/cancellation.h"

namespace kiv::formatter {
namespace {

namespace ast = parser::ast;

// A wildcard import prints as "import * as x from "m"", any other as "import { a, b as c } from
// "m"", the items in their stored order.
void print_import(std::string& out, const ast::ImportDecl& import) {
  out += "import ";
  if (const auto* wildcard = std::get_if<ast::WildcardImport>(&import.specifier)) {
    out += "* as ";
    out += wildcard->alias;
  } else {
    out += "{ ";
    const auto& items = std::get<ast::NamedImport>(import.specifier).items;
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += ", ";
      out += items[i].name;
      if (items[i].alias) {
        out += " as ";
        out += *items[i].alias;
      }
    }
    out += " }";
  }
  out += " from ";
  append_quoted(out, import.from_module);
  out += '\n';
}

// An empty comment prints as a bare "//", so that line has no trailing space.
void print_comment_lines(std::string& out, const std::vector<std::string>& comments) {
  for (const std::string& text : comments) {
    out += "//";
    if (!text.empty()) {
      out += ' ';
      out += text;
    }
    out += '\n';
  }
}

}  // namespace

std::string print_file(const parser::Ast& ast, const FormatConfig& config, const CommentPlan& comments) {
  std::string out;
  const ast::FileMetadata& metadata = ast.metadata;
  // Comments that would open the output read back as its header block, so they are
  // printed as one: leading comments of a first declaration with nothing printed before it.
  std::vector<std::string_view> header;
  for (const Comment& comment : comments.header) header.push_back(comment.text);
  // True when anything but comments is printed before the declarations: any file annotation or
  // import.
  const bool file_header_printed = metadata.namespace_name || metadata.version || metadata.owner ||
                                   metadata.profile || !metadata.imports.empty();
  const bool first_leads =
      !file_header_printed && !comments.declarations.empty() && !ast.declarations.empty();
  if (first_leads) {
    for (const std::string& text : comments.declarations.front().leading) header.push_back(text);
  }
  // The opening block is set off from what follows by one blank line.
  if (config.preserve_comments && !header.empty()) {
    for (std::string_view text : header) {
      out += "// ";
      out += text;
      out += '\n';
    }
    out += '\n';
  }

  bool annotation_printed = false;
  auto file_annotation = [&](std::string_view name, const std::optional<std::string>& value) {
    if (!value) return;
    out += name;
    append_quoted(out, *value);
    out += '\n';
    annotation_printed = true;
  };
  file_annotation("@namespace ", metadata.namespace_name);
  file_annotation("@version ", metadata.version);
  file_annotation("@owner ", metadata.owner);
  file_annotation("@profile ", metadata.profile);
  // A blank line separates annotations from imports only when both are present.
  if (annotation_printed && !metadata.imports.empty()) out += '\n';

  std::vector<const ast::ImportDecl*> imports;
  for (const ast::ImportDecl& import : metadata.imports) imports.push_back(&import);
  // The stable sort orders by byte comparison of the module texts and keeps source order among
  // imports from the same module; sorting pointers leaves the tree untouched.
  if (config.sort_imports && imports.size() >= 2) {
    std::stable_sort(imports.begin(), imports.end(), [](const ast::ImportDecl* a, const ast::ImportDecl* b) {
      return a->from_module < b->from_module;
    });
  }
  for (const ast::ImportDecl* import : imports) print_import(out, *import);

  // Declarations are set off by a blank line from each other, and the first also from a namespace
  // annotation or the imports.
  const bool separate_first = metadata.namespace_name.has_value() || !metadata.imports.empty();
  for (size_t index = 0; index < ast.declarations.size(); ++index) {
    util::poll_cancellation();
    if (index > 0 || separate_first) out += '\n';
    // No entry when comments are not kept or the plan holds fewer entries than the tree, as with
    // an empty plan.
    const DeclarationComments* attached = config.preserve_comments && index < comments.declarations.size()
                                              ? &comments.declarations[index]
                                              : nullptr;
    // Skipped for the first declaration when its leading comments already went into the opening
    // block.
    if (attached && !(index == 0 && first_leads)) print_comment_lines(out, attached->leading);
    append_declaration(out, ast.declarations[index].node, config);
    if (attached && !attached->trailing.empty()) {
      // Relies on append_declaration ending its text with a line break; every trailing comment
      // then joins the last line, as in "} // a // b".
      out.pop_back();  // the declaration's line break, restored after its trailing comment
      for (const std::string& text : attached->trailing) {
        out += " //";
        if (!text.empty()) {
          out += ' ';
          out += text;
        }
      }
      out += '\n';
    }
  }
  if (config.preserve_comments && !comments.closing.empty()) {
    if (!out.empty()) out += '\n';
    print_comment_lines(out, comments.closing);
  }
  // Guarantees a final line break, so an empty tree with no comments prints "\n".
  if (out.empty() || out.back() != '\n') out += '\n';
  return out;
}

}  // namespace kiv::formatter
