// Sealing and opening payloads.
#include "serialization/envelope.h"

#include <xxhash.h>

#include <array>

#include "serialization/byte_stream.h"

namespace kiv::serialization {
namespace {

// The four bytes every payload begins with. open_payload compares the first kMagic.size() bytes of
// its input against them before reading anything else.
constexpr std::string_view kMagic = "KIVB";
// The header is magic (4) plus version (2) plus kind (1), which is 7 bytes. So the version sits at
// offsets 4 and 5 and the kind at offset 6, the offsets open_payload reads.
constexpr size_t kHeaderBytes = 4 + 2 + 1;
constexpr size_t kChecksumBytes = 8;

// Indexed by the numeric PayloadKind value. Slot 0 is "unknown" because the enum starts at Graph =
// 1, so a kind appended to the enum needs its name appended here in the same position.
constexpr std::array<std::string_view, 22> kKindNames = {
    "unknown",
    "Graph",
    "Entity",
    "Role",
    "Resource",
    "Flow",
    "ResourceInstance",
    "Instance",
    "Relation",
    "Mapping",
    "Projection",
    "Unit",
    "Dimension",
    "Expression",
    "NormalizedExpression",
    "EvaluationResult",
    "Violation",
    "WindowSpec",
    "NamespaceBinding",
    "SemanticPack",
    "SemanticValidationResult",
    "AuthorityEnvironment",
};

// Writer and reader both use seed 0; changing it on one side would make every payload fail the
// check.
uint64_t checksum(std::string_view bytes) {
  return XXH64(bytes.data(), bytes.size(), 0);
}

}  // namespace

std::string_view name_of(PayloadKind kind) {
  const size_t index = static_cast<size_t>(kind);
  // A kind byte beyond the table, such as 200 from a damaged payload, is named "unknown" instead
  // of reading past the array.
  return index < kKindNames.size() ? kKindNames[index] : kKindNames[0];
}

std::string start_payload(PayloadKind kind) {
  std::string out(kMagic);
  ByteWriter writer(out);
  // Low byte first: version 1 is written as 01 00, which open_payload reassembles from offsets 4
  // and 5.
  writer.byte(static_cast<uint8_t>(kFormatVersion & 0xff));
  writer.byte(static_cast<uint8_t>(kFormatVersion >> 8));
  writer.byte(static_cast<uint8_t>(kind));
  return out;
}

void finish_payload(std::string& payload) {
  // The sum covers magic, version, kind and body, everything appended so far. Appending after this
  // moves the trailer away from the end.
  const uint64_t sum = checksum(payload);
  ByteWriter(payload).fixed64(sum);
}

std::expected<std::string_view, std::string> open_payload(std::string_view payload, PayloadKind kind) {
  // At least 15 bytes are needed: a 7-byte header and an 8-byte trailer with an empty body.
  // Shorter input or a wrong prefix is refused before any fixed offset is indexed.
  if (payload.size() < kHeaderBytes + kChecksumBytes || payload.substr(0, kMagic.size()) != kMagic) {
    return std::unexpected("not kiv_dsl data");
  }
  const uint16_t version =
      static_cast<uint16_t>(static_cast<uint8_t>(payload[4]) | (static_cast<uint8_t>(payload[5]) << 8));
  if (version != kFormatVersion) {
    return std::unexpected("format version " + std::to_string(version) +
                           " is not supported (this kiv_dsl reads version " + std::to_string(kFormatVersion) +
                           ")");
  }
  // Everything but the last 8 bytes is what the checksum covers; the trailer reader sees only
  // those 8.
  const std::string_view sealed = payload.substr(0, payload.size() - kChecksumBytes);
  ByteReader trailer(payload.substr(sealed.size()));
  if (trailer.fixed64() != checksum(sealed))
    return std::unexpected("the data is corrupted (checksum mismatch)");
  // The kind byte is trusted only after the checksum passed, so a wrong kind is reported as a
  // wrong kind, not as corruption.
  const auto found = static_cast<PayloadKind>(static_cast<uint8_t>(payload[6]));
  if (found != kind)
    return std::unexpected("it holds a " + std::string(name_of(found)) + ", not a " +
                           std::string(name_of(kind)));
  // A view into the caller's buffer, starting after the 7-byte header and ending before the
  // trailer; it is valid only while that buffer lives.
  return sealed.substr(kHeaderBytes);
}

}  // namespace kiv::serialization
