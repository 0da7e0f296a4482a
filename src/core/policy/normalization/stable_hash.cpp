// Streaming the hash bytes of an expression into XXH64.
#include "policy/normalization/stable_hash.h"

#include <fmt/format.h>
#include <xxhash.h>

#include <array>
#include <memory>

#include "policy/expression_walk.h"
#include "util/json.h"

namespace kiv::policy {
namespace {

// The terminator written after every text. The byte 0xFF never occurs in well-formed UTF-8, so it
// marks where one text ends and the next begins: "ab" then "c" hashes differently from "a" then
// "bc".
constexpr char kEndOfText = static_cast<char>(0xFF);

// Wraps one XXH64 streaming state. Each writer method feeds bytes into that state, and digest
// reads the running hash without ending the stream.
class HashStream {
 public:
  // XXH64_freeState is the deleter, so the state is released whenever the stream goes out of
  // scope, including when a walk throws.
  HashStream() : state_(XXH64_createState(), &XXH64_freeState) {
    if (!state_) throw std::bad_alloc();
    // Seed 0 is part of the hash's definition; changing it changes every stored hash.
    XXH64_reset(state_.get(), 0);
  }

  void bytes(std::string_view data) { XXH64_update(state_.get(), data.data(), data.size()); }
  void byte(uint8_t value) { bytes(std::string_view(reinterpret_cast<const char*>(&value), 1)); }
  // Writes least significant byte first on any host, so hashes agree across platforms; for
  // example, 1 becomes 01 00 00 00 00 00 00 00.
  void word(uint64_t value) {
    std::array<char, 8> little_endian;
    for (size_t index = 0; index < 8; ++index) little_endian[index] = static_cast<char>(value >> (8 * index));
    bytes(std::string_view(little_endian.data(), little_endian.size()));
  }
  void text(std::string_view value) {
    bytes(value);
    bytes(std::string_view(&kEndOfText, 1));
  }
  // Writes an 8-byte 0 when the text is absent, or an 8-byte 1 followed by the terminated text
  // when present, so absent and present values never produce the same bytes.
  void optional_text(const std::optional<std::string>& value) {
    word(value ? 1 : 0);
    if (value) text(*value);
  }
  uint64_t digest() const { return XXH64_digest(state_.get()); }

 private:
  std::unique_ptr<XXH64_state_t, XXH_errorcode (*)(XXH64_state_t*)> state_;
};

// Its hooks are handed to walk. Fields written in after_child or leave land in the stream at those
// points of the walk rather than with the node's kind, so moving a field between hooks changes
// every hash.
struct HashWriter {
  // Borrowed; the stream must outlive the writer.
  HashStream& stream;

  void enter(const Expression& node) {
    // The kind ordinal comes first, so nodes of different kinds whose fields give the same bytes
    // still hash differently.
    stream.word(static_cast<uint64_t>(node.kind()));
    node.visit([&](const auto& payload) {
      using Payload = std::remove_cvref_t<decltype(payload)>;
      if constexpr (std::is_same_v<Payload, Expression::Literal>) {
        // A literal is hashed through its compact JSON text, so the hash depends on that writer's
        // output.
        stream.text(util::write_json_compact(payload.value));
      } else if constexpr (std::is_same_v<Payload, Expression::QuantityLiteral>) {
        stream.text(payload.value.to_string());
        stream.text(payload.unit);
      } else if constexpr (std::is_same_v<Payload, Expression::TimeLiteral>) {
        stream.text(payload.timestamp);
      } else if constexpr (std::is_same_v<Payload, Expression::IntervalLiteral>) {
        stream.text(payload.start);
        stream.text(payload.end);
      } else if constexpr (std::is_same_v<Payload, Expression::Variable>) {
        stream.text(payload.name);
      } else if constexpr (std::is_same_v<Payload, Expression::GroupBy>) {
        stream.text(payload.variable);
      } else if constexpr (std::is_same_v<Payload, Expression::Binary> ||
                           std::is_same_v<Payload, Expression::Unary>) {
        // Only the operator is written here; the operands are children and add their own bytes.
        stream.word(ordinal(payload.op));
      } else if constexpr (std::is_same_v<Payload, Expression::Quantifier>) {
        stream.word(ordinal(payload.quantifier));
        stream.text(payload.variable);
      } else if constexpr (std::is_same_v<Payload, Expression::MemberAccess>) {
        stream.text(payload.object);
        stream.text(payload.member);
      } else if constexpr (std::is_same_v<Payload, Expression::Aggregation>) {
        // The field and the filter marker of an aggregation are written after its collection
        // child, in after_child.
        stream.word(ordinal(payload.function));
      } else if constexpr (std::is_same_v<Payload, Expression::AggregationComprehension>) {
        stream.word(ordinal(payload.function));
        stream.text(payload.variable);
      }
    });
  }

  void after_child(const Expression& parent, ChildSlot slot, const Expression&) {
    // Only the collection slot adds bytes here; every other slot writes nothing.
    if (slot != ChildSlot::Collection) return;
    if (const auto* group = parent.get_if<Expression::GroupBy>()) {
      stream.byte(group->filter ? 1 : 0);
    } else if (const auto* aggregation = parent.get_if<Expression::Aggregation>()) {
      stream.optional_text(aggregation->field);
      stream.byte(aggregation->filter ? 1 : 0);
    } else if (const auto* comprehension = parent.get_if<Expression::AggregationComprehension>()) {
      // A one-byte window marker, then, only when the window is present, its duration as 8 bytes
      // and its unit text.
      stream.byte(comprehension->window ? 1 : 0);
      if (comprehension->window) {
        stream.word(comprehension->window->duration);
        stream.text(comprehension->window->unit);
      }
    }
  }

  void leave(const Expression& node) {
    // Written after the operand's bytes, so the target type follows the whole operand subtree.
    if (const auto* cast = node.get_if<Expression::Cast>()) {
      stream.text(cast->target_type);
    } else if (const auto* comprehension = node.get_if<Expression::AggregationComprehension>()) {
      stream.optional_text(comprehension->target_unit);
    }
  }
};

}  // namespace

// Each call uses a fresh stream, so the result depends only on the tree and the byte layout above.
uint64_t stable_hash(const Expression& expression) {
  HashStream stream;
  walk(expression, HashWriter{stream});
  return stream.digest();
}

// Zero-padded to 16 digits; for example, 255 gives "0x00000000000000ff".
std::string hash_text(uint64_t hash) {
  return fmt::format("0x{:016x}", hash);
}

}  // namespace kiv::policy
