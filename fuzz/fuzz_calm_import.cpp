// libFuzzer harness for the CALM reader (Graph.import_calm). Text that is not JSON fails
// as such; a document that imports is exported again, and that export must import too and
// export to the same nodes and relationships (node types in the same order: resource
// instances get new ids on every import, so the texts themselves differ). The imported
// graph also goes through the proto3 projection.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "interchange/calm_export.h"
#include "interchange/calm_import.h"
#include "interchange/proto_projection.h"
#include "util/json.h"

namespace {

std::string export_text(const kiv::graph::Graph& graph) {
  kiv::interchange::CalmExportOptions options;  // no timestamp, warnings dropped
  return kiv::interchange::export_calm(graph, options);
}

// The node types in document order and the relationship count of an export.
std::pair<std::vector<std::string>, size_t> shape_of(const std::string& exported) {
  nlohmann::json document = nlohmann::json::parse(exported);
  std::vector<std::string> node_types;
  for (const auto& node : document.at("nodes")) node_types.push_back(node.at("node-type").get<std::string>());
  return {std::move(node_types), document.at("relationships").size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = kiv::fuzz::as_text(data, size);
  auto graph = kiv::interchange::import_calm(text);
  if (!graph) {
    KIV_FUZZ_CHECK(!graph.error().message.empty());
    if (graph.error().kind == kiv::interchange::CalmImportError::Kind::InvalidJson) {
      KIV_FUZZ_CHECK(!kiv::util::parse_json(text).has_value());
    }
    return 0;
  }
  std::string exported = export_text(*graph);
  KIV_FUZZ_CHECK(kiv::util::parse_json(exported).has_value());
  auto reimported = kiv::interchange::import_calm(exported);
  if (!reimported) {
    std::fprintf(stderr, "export does not import again: %s\n", reimported.error().message.c_str());
  }
  KIV_FUZZ_CHECK(reimported.has_value());
  KIV_FUZZ_CHECK(shape_of(export_text(*reimported)) == shape_of(exported));

  kiv::interchange::ProtoProjectionOptions proto;
  proto.package = "fuzz.v1";
  proto.include_governance = true;
  proto.include_services = true;
  KIV_FUZZ_CHECK(!kiv::interchange::export_protobuf(*graph, proto).empty());
  return 0;
}
