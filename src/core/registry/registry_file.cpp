// Reading the registry file's TOML into its shape.
#include "registry/registry_file.h"

#include "registry/toml_nesting.h"
#include "util/echo.h"

#include <fmt/format.h>

#include <toml++/toml.h>

namespace kiv::registry {

namespace {

using ShapeResult = std::expected<void, std::string>;

// `message` with the node's position in the file, when the reader recorded one.
std::string at_node(std::string message, const toml::node& node) {
  const toml::source_position& begin = node.source().begin;
  if (begin.line == 0) return message;
  return fmt::format("{} at line {} column {}", message, begin.line, begin.column);
}

std::string invalid_type(std::string_view key, std::string_view expected, const toml::node& node) {
  return at_node(fmt::format("invalid type for `{}`: expected {}", key, expected), node);
}

std::expected<std::string, std::string> read_string(const toml::node& node, std::string_view key) {
  // Only a TOML string is accepted; an integer or boolean is reported as the wrong type rather
  // than converted.
  const toml::value<std::string>* text = node.as_string();
  if (text == nullptr) return std::unexpected(invalid_type(key, "a string", node));
  return text->get();
}

std::expected<int64_t, std::string> read_version(const toml::table& table) {
  const toml::node* node = table.get("version");
  // There is no node to take a position from, so this message has none.
  if (node == nullptr) return std::unexpected("missing field `version`");
  const toml::value<int64_t>* number = node->as_integer();
  if (number == nullptr) return std::unexpected(invalid_type("version", "an integer from 0 to 255", *node));
  int64_t version = number->get();
  // Only the 0 to 255 range is checked here; from_file rejects every version other than 1.
  if (version < 0 || version > 255) {
    return std::unexpected(at_node(
        fmt::format("invalid value for `version`: {} is not an integer from 0 to 255", version), *node));
  }
  return version;
}

std::expected<RegistryFileNamespace, std::string> read_namespace(const toml::node& node, size_t index) {
  // The key, such as "namespaces[2]", names the entry in every message below so the user can find
  // it.
  std::string key = fmt::format("namespaces[{}]", index);
  const toml::table* table = node.as_table();
  if (table == nullptr) return std::unexpected(invalid_type(key, "a table", node));

  RegistryFileNamespace entry;
  const toml::node* name = table->get("namespace");
  // A missing field is reported at the position of the table that lacks it.
  if (name == nullptr)
    return std::unexpected(at_node(fmt::format("missing field `namespace` in `{}`", key), node));
  auto name_text = read_string(*name, key + ".namespace");
  if (!name_text) return std::unexpected(std::move(name_text.error()));
  entry.name = std::move(*name_text);

  const toml::node* patterns = table->get("patterns");
  if (patterns == nullptr)
    return std::unexpected(at_node(fmt::format("missing field `patterns` in `{}`", key), node));
  const toml::array* list = patterns->as_array();
  if (list == nullptr)
    return std::unexpected(invalid_type(key + ".patterns", "an array of strings", *patterns));
  entry.patterns.reserve(list->size());
  for (size_t i = 0; i < list->size(); ++i) {
    // Each element must be a string, and an error names it exactly, as in
    // "namespaces[0].patterns[3]"; an empty list passes here and compile_namespace rejects it.
    auto pattern = read_string(*list->get(i), fmt::format("{}.patterns[{}]", key, i));
    if (!pattern) return std::unexpected(std::move(pattern.error()));
    entry.patterns.push_back(std::move(*pattern));
  }
  return entry;
}

std::expected<RegistryFile, std::string> read_shape(const toml::table& table) {
  RegistryFile file;
  // The version is checked first, so a file with both a bad version and bad namespaces reports the
  // version.
  auto version = read_version(table);
  if (!version) return std::unexpected(std::move(version.error()));
  file.version = *version;

  // The key is optional and any string, even an empty one, is taken as given.
  if (const toml::node* name = table.get("default_namespace")) {
    auto text = read_string(*name, "default_namespace");
    if (!text) return std::unexpected(std::move(text.error()));
    file.default_namespace = std::move(*text);
  }

  // A missing array leaves the list empty; from_file turns that into the no-namespaces error.
  if (const toml::node* node = table.get("namespaces")) {
    const toml::array* list = node->as_array();
    if (list == nullptr) return std::unexpected(invalid_type("namespaces", "an array of tables", *node));
    file.namespaces.reserve(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
      // Entries are read in file order and the first bad one ends the read.
      auto entry = read_namespace(*list->get(i), i);
      if (!entry) return std::unexpected(std::move(entry.error()));
      file.namespaces.push_back(std::move(*entry));
    }
  }
  return file;
}

}  // namespace

std::expected<RegistryFile, std::string> parse_registry_file(std::string_view text) {
  // The nesting bound runs before the parser so that a deeply dotted key is refused before the
  // parser's recursion can build it.
  if (auto too_deep = check_toml_nesting(text)) return std::unexpected(std::move(*too_deep));
  // The TOML library reports syntax errors by exception; this is the one place that
  // turns them into a value.
  toml::table table;
  try {
    table = toml::parse(text);
  } catch (const toml::parse_error& error) {
    const toml::source_position& begin = error.source().begin;
    // The description is passed through util::echo and the position is always appended, even when
    // its line is 0.
    return std::unexpected(
        fmt::format("{} at line {} column {}", util::echo(error.description()), begin.line, begin.column));
  }
  return read_shape(table);
}

}  // namespace kiv::registry
