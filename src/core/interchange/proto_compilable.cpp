// Building the compilable proto3 file model: names claimed in one package scope, fields
// named and numbered as protoc accepts them, services per target entity, and the messages
// that services reference emitted even when the namespace filter leaves them out.
#include "interchange/proto_compilable.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "interchange/proto_names.h"
#include "interchange/proto_parts.h"
#include "util/cancellation.h"
#include "util/unicode.h"

namespace kiv::interchange {
namespace {

using util::Json;

// Words of the proto language (keywords and scalar types).
constexpr std::array<std::string_view, 41> kProtoWords = {
    "syntax",     "edition", "package",  "import",   "option",   "message",  "service", "rpc",    "returns",
    "stream",     "enum",    "reserved", "optional", "repeated", "required", "map",     "oneof",  "extend",
    "extensions", "to",      "max",      "weak",     "public",   "group",    "true",    "false",  "inf",
    "nan",        "double",  "float",    "int32",    "int64",    "uint32",   "uint64",  "sint32", "sint64",
    "fixed32",    "fixed64", "sfixed32", "sfixed64", "bool"};
// The proto words are kept in two arrays, and is_proto_word checks both, so a word counts when it
// is in either one.
constexpr std::array<std::string_view, 2> kMoreProtoWords = {"string", "bytes"};

// protoc reserves these field numbers for the protobuf implementation.
constexpr uint32_t kFirstReservedNumber = 19000;
// The range is inclusive at both ends, so FieldNumbers jumps from 19000 straight to 20000.
constexpr uint32_t kLastReservedNumber = 19999;

bool is_proto_word(std::string_view name) {
  return std::ranges::find(kProtoWords, name) != kProtoWords.end() ||
         std::ranges::find(kMoreProtoWords, name) != kMoreProtoWords.end();
}

bool is_ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// A line comment ends at a line break and protoc refuses other control characters
// (a NUL ends its reading of the comment), so they are written as spaces.
std::string comment_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // This covers bytes 0x00 to 0x1F and DEL (0x7F). Bytes from 0x80 up, which make up multi-byte
    // UTF-8 characters, are left unchanged.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

// Splits at each "." and walks each part one UTF-8 character at a time. A one-byte ASCII letter,
// digit or "_" is kept, and any other character, single- or multi-byte, becomes one "_". For
// example, "my-pkg.2x..ü" gives the parts "my_pkg", "_2x", an empty part that is dropped, and "_",
// so the result is "my_pkg._2x._".
std::string package_name(std::string_view text) {
  std::string package;
  size_t start = 0;
  // The "<=" means the part after a trailing dot, and the single empty part of empty text, are
  // still visited; both are empty and get dropped.
  while (start <= text.size()) {
    size_t end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    std::string part;
    size_t offset = start;
    while (offset < end) {
      const size_t before = offset;
      // Decoding only up to end keeps a multi-byte character from running past the dot that ends
      // the part.
      util::decode_utf8(text.substr(0, end), offset);
      const char c = text[before];
      part.push_back(offset - before == 1 && (is_ascii_alphanumeric(c) || c == '_') ? c : '_');
    }
    if (!part.empty()) {
      if (is_ascii_digit(part.front())) part = "_" + part;
      if (!package.empty()) package.push_back('.');
      package += part;
    }
    start = end + 1;
  }
  return package;
}

// How protoc compares field names of one message in proto3: lower case, "_" removed.
std::string field_name_key(std::string_view name) {
  std::string key;
  // Only ASCII upper-case letters are lowered, which is enough for the lower-case ASCII names
  // proto_field_name gives. For example, "foo_bar" and "foobar" both give the key "foobar".
  for (char c : name) {
    if (c == '_') continue;
    key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return key;
}

// Claims the field names of one message. A name whose key collides with a used key gets "_2",
// "_3", ... appended to the wanted name until its key is free. For example, after "foo_bar", a
// wanted "foobar" becomes "foobar_2".
class FieldNames {
 public:
  std::string claim(const std::string& wanted) {
    std::string name = wanted;
    for (size_t suffix = 2; used_.contains(field_name_key(name)); ++suffix)
      name = fmt::format("{}_{}", wanted, suffix);
    // The key is stored instead of the name, so later claims are tested against the form protoc
    // compares.
    used_.insert(field_name_key(name));
    return name;
  }

 private:
  std::unordered_set<std::string> used_;
};

// Hands out field numbers upward from first, one per call, skipping the reserved range. With next_
// at 19000, the call returns 20000 and leaves 20001.
class FieldNumbers {
 public:
  explicit FieldNumbers(uint32_t first) : next_(first) {}
  uint32_t next() {
    if (next_ >= kFirstReservedNumber && next_ <= kLastReservedNumber) next_ = kLastReservedNumber + 1;
    return next_++;
  }

 private:
  uint32_t next_;
};

// Names of one scope: each handed out once, "2", "3", ... appended to taken ones.
class ScopeNames {
 public:
  std::string claim(const std::string& wanted) {
    std::string name = wanted;
    // Suffixes go on the wanted name, not on the last try. So when "Order" is taken the result is
    // "Order2", and when that is also taken, "Order3".
    for (size_t suffix = 2; used_.contains(name); ++suffix) name = wanted + std::to_string(suffix);
    used_.insert(name);
    return name;
  }

 private:
  std::unordered_set<std::string> used_;
};

// An empty filter lets everything through; otherwise the namespace must match exactly.
bool passes(const std::string& namespace_name, const ProtoProjectionOptions& options) {
  return options.namespace_filter.empty() || namespace_name == options.namespace_filter;
}

// Holds the state of one build. file_ collects messages and services, names_ is the single scope
// shared by message and service names, and resource_messages_ maps resource ids to their claimed
// message names so services reuse them.
class CompilableProjection {
 public:
  CompilableProjection(const graph::Graph& graph, const ProtoProjectionOptions& options)
      : graph_(graph), options_(options) {}

  ProtoFile build() {
    file_.package = package_name(options_.package);
    // package_name can leave nothing (for example, for ".."), and then no package statement is
    // written.
    file_.omit_empty_package = true;
    // The projection name and namespace go into header comments, so they get the same
    // control-character treatment.
    file_.projection_name = comment_text(options_.projection_name);
    file_.source_namespace = comment_text(options_.namespace_filter);
    if (options_.generated_at) file_.generated_at = options_.generated_at->to_rfc3339();
    if (options_.include_governance) {
      add_governance_messages(file_.messages);
      // Governance names are claimed first, so an entity named "Policy Violation" becomes
      // "PolicyViolation2" instead of clashing with them.
      for (const ProtoMessage& message : file_.messages) names_.claim(message.name);
    }
    for (const graph::Entity& entity : graph_.all_entities()) {
      util::poll_cancellation();
      if (passes(entity.namespace_name, options_)) file_.messages.push_back(entity_message(entity));
    }
    for (const graph::Resource& resource : graph_.all_resources()) {
      util::poll_cancellation();
      if (passes(resource.namespace_name, options_)) file_.messages.push_back(resource_message(resource));
    }
    // Services run last, so the names they claim come after every filtered message name. These are
    // resource messages outside the filter, services and responses.
    if (options_.include_services) add_services();
    sort_messages(file_.messages);
    file_.imports = collect_imports(file_.messages);
    // Moving file_ out leaves this object spent; build_compilable_proto_file makes a fresh one per
    // call.
    return std::move(file_);
  }

 private:
  void add_attribute_fields(const graph::AttributeMap& attributes, FieldNames& names, FieldNumbers& numbers,
                            ProtoMessage& message) const {
    // Each key gets its name through proto_field_name and the shared FieldNames, so it cannot take
    // id, name or an earlier attribute's name. For example, a key "ID" gives "id", which is
    // already claimed, so the field becomes "id_2".
    for (const auto& [key, value] : attributes) {
      std::string quoted;
      // The key is quoted as a JSON string, so the comment keeps the original key even when the
      // field name differs from it.
      util::append_json_string(quoted, key);
      ProtoField attribute =
          proto_field(std::string(attribute_proto_type(value)), names.claim(proto_field_name(key)),
                      numbers.next(), comment_text("Attribute " + quoted));
      // An array becomes a repeated field of type "string", since attribute_proto_type maps arrays
      // there. proto3 allows no optional label on a repeated field, so only non-array values are
      // marked optional.
      attribute.repeated = value.is_array();
      attribute.optional = !attribute.repeated;
      message.fields.push_back(std::move(attribute));
    }
  }

  ProtoMessage entity_message(const graph::Entity& entity) {
    ProtoMessage message;
    // The name is claimed in the shared scope, so two entities with the same PascalCase name give
    // "Order" and "Order2".
    message.name = names_.claim(to_pascal(entity.name));
    message.comments = {comment_text("KIV Entity: " + entity.name),
                        comment_text("Namespace: " + entity.namespace_name)};
    FieldNames fields;
    // Numbers 1 and 2 go directly to id and name, so attribute numbering starts at 3; resources
    // use 1 to 4 and start at 5.
    FieldNumbers numbers(3);
    // The fixed fields are claimed before any attribute, so they keep their names.
    message.fields.push_back(proto_field("string", fields.claim("id"), 1, "Unique identifier"));
    message.fields.push_back(proto_field("string", fields.claim("name"), 2, "Entity name"));
    add_attribute_fields(entity.attributes, fields, numbers, message);
    return message;
  }

  ProtoMessage resource_message(const graph::Resource& resource) {
    // The unit is cleaned once and used both in the "Unit:" comment and in the quantity field's
    // comment.
    const std::string unit = comment_text(resource.unit.symbol);
    ProtoMessage message;
    message.name = names_.claim(to_pascal(resource.name));
    // Recording the claimed name lets resource_message_name find it when a flow refers to this
    // resource.
    resource_messages_.emplace(resource.id, message.name);
    message.comments = {comment_text("KIV Resource: " + resource.name), "Unit: " + unit};
    FieldNames fields;
    FieldNumbers numbers(5);
    message.fields.push_back(proto_field("string", fields.claim("id"), 1, "Unique identifier"));
    message.fields.push_back(proto_field("string", fields.claim("name"), 2, "Resource name"));
    message.fields.push_back(
        optional_proto_field("double", fields.claim("quantity"), 3, "Quantity in " + unit));
    message.fields.push_back(proto_field("string", fields.claim("unit"), 4, "Unit of measurement"));
    add_attribute_fields(resource.attributes, fields, numbers, message);
    return message;
  }

  std::string qualified(const std::string& name) const {
    // The leading "." makes the name fully qualified. With package "shop" and name "Order" this
    // gives ".shop.Order"; with no package it gives ".Order".
    return file_.package.empty() ? "." + name : "." + file_.package + "." + name;
  }

  // A resource left out by the namespace filter gets its message here the first time a flow uses
  // it, so each rpc input type exists in the file.
  const std::string& resource_message_name(const graph::Resource& resource) {
    auto found = resource_messages_.find(resource.id);
    if (found != resource_messages_.end()) return found->second;
    file_.messages.push_back(resource_message(resource));
    // resource_message has just stored this id, so at() finds it.
    return resource_messages_.at(resource.id);
  }

  void add_services() {
    // services maps target entity ids to service names, and responses maps resource ids to
    // response message names. methods holds the method names claimed in each service.
    std::unordered_map<graph::ConceptId, std::string, graph::ConceptIdHash> services;
    std::unordered_map<graph::ConceptId, std::string, graph::ConceptIdHash> responses;
    std::unordered_map<std::string, ScopeNames> methods;
    for (const graph::Flow& flow : graph_.all_flows()) {
      util::poll_cancellation();
      if (!passes(flow.namespace_name, options_)) continue;
      const graph::Entity* target = graph_.get_entity(flow.to_id);
      const graph::Resource* resource = graph_.get_resource(flow.resource_id);
      // A flow whose target entity or resource is not found in the graph makes no rpc.
      if (target == nullptr || resource == nullptr) continue;
      const std::string input = resource_message_name(*resource);
      // Services are keyed by entity id, so distinct targets that share a name get separate
      // services, such as "ShopService" and "ShopService2".
      auto [service_name, new_service] = services.try_emplace(target->id);
      if (new_service) {
        service_name->second = names_.claim(to_pascal(target->name) + "Service");
        file_.services[service_name->second].comments.push_back(
            comment_text("gRPC service for " + target->name));
      }
      ProtoService& service = file_.services[service_name->second];
      const std::string method = "Process" + input;
      auto [response, new_response] = responses.try_emplace(resource->id);
      if (new_response) {
        // There is one response message per resource, named after its input message and claimed in
        // the shared scope. Its comment names the method of the first flow that uses it.
        response->second = names_.claim(input + "Response");
        file_.messages.push_back(response_message(response->second, method));
      }
      ProtoRpc rpc{method, qualified(input), qualified(response->second), streaming_kind_of(flow)};
      // The input names the method, so equal types and streaming make the same rpc.
      const bool repeated = std::ranges::any_of(service.rpcs, [&](const ProtoRpc& each) {
        return each.input == rpc.input && each.output == rpc.output && each.streaming == rpc.streaming;
      });
      // Input and output both follow from the resource, so a new rpc for the same resource differs
      // only in streaming; one that matches fully is dropped.
      if (repeated) continue;
      // The method name is claimed per service. For example, a second rpc for the same resource
      // with other streaming gets "ProcessOrder2" after "ProcessOrder".
      rpc.method = methods[service_name->second].claim(method);
      service.rpcs.push_back(std::move(rpc));
    }
  }

  // The graph and options are held by reference, so they must outlive the projection.
  const graph::Graph& graph_;
  const ProtoProjectionOptions& options_;
  ProtoFile file_;
  ScopeNames names_;
  std::unordered_map<graph::ConceptId, std::string, graph::ConceptIdHash> resource_messages_;
};

}  // namespace

std::string proto_field_name(std::string_view key) {
  const std::string snake = to_snake(key);
  std::string name;
  for (char c : snake) {
    const char lowered = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    const char kept = is_ascii_alphanumeric(c) ? lowered : '_';
    if (kept == '_' && (name.empty() || name.back() == '_')) continue;
    name.push_back(kept);
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  if (name.empty()) return "field";
  if (is_ascii_digit(name.front()) || is_proto_word(name)) name = "kiv_" + name;
  return name;
}

ProtoFile build_compilable_proto_file(const graph::Graph& graph, const ProtoProjectionOptions& options) {
  return CompilableProjection(graph, options).build();
}

std::string export_protobuf_compilable(const graph::Graph& graph, const ProtoProjectionOptions& options) {
  return render_proto_file(build_compilable_proto_file(graph, options));
}

}  // namespace kiv::interchange
