// What the harnesses share: the invariant check that stops the run, and splitting one
// input into the several documents some readers take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace kiv::fuzz {

// A violated invariant: libFuzzer keeps the input as a crash.
#define KIV_FUZZ_CHECK(condition)                                                          \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "%s:%d: invariant violated: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (false)

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The line that separates the documents of a multi-document input.
inline constexpr std::string_view kDocumentSeparator = "\n%%\n";

// The documents of `text`, split at each separator; a text without one is one document.
inline std::vector<std::string_view> split_documents(std::string_view text) {
  std::vector<std::string_view> documents;
  for (;;) {
    size_t at = text.find(kDocumentSeparator);
    if (at == std::string_view::npos) break;
    documents.push_back(text.substr(0, at));
    text.remove_prefix(at + kDocumentSeparator.size());
  }
  documents.push_back(text);
  return documents;
}

}  // namespace kiv::fuzz
