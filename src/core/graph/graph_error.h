// The error of graph insertions: one message text, which callers wrap with their own
// prefix ("Add entity error: {message}", "Failed to add entity: {message}").
#pragma once

#include <expected>
#include <string>

namespace kiv::graph {

struct GraphError {
  std::string message;
};

using GraphResult = std::expected<void, GraphError>;

}  // namespace kiv::graph
