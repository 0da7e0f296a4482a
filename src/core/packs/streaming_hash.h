// SHA-256 over text produced piece by piece, with the "sha256:" hash text of the whole.
// Lets large canonical texts be hashed as they are written instead of being held whole.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kiv::packs {

class StreamingHash {
 public:
  StreamingHash();
  ~StreamingHash();
  StreamingHash(const StreamingHash&) = delete;
  StreamingHash& operator=(const StreamingHash&) = delete;

  void update(std::string_view bytes);
  // "sha256:" and the 64 lower-case hex digits of everything given so far.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kiv::packs
