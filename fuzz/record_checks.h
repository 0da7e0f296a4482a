// Checks of the pack record readers shared by the pack harnesses. Each record type has a
// fast single-pass reader and the shared reader that also reports positioned errors; they
// must accept the same texts with the same results. A record read is written back and
// read again unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "packs/record_reader.h"
#include "packs/record_writer.h"

namespace kiv::fuzz {

// The record of `text`, or nullopt; aborts when the two readers disagree.
template <class Record>
std::optional<Record> read_record_checked(std::string_view text) {
  std::optional<Record> fast = packs::fast_read_record_json<Record>(text);
  auto full = packs::full_read_record_json<Record>(text);
  if (fast) {
    KIV_FUZZ_CHECK(full.has_value());
    KIV_FUZZ_CHECK(*full == *fast);
  }
  if (!full) {
    KIV_FUZZ_CHECK(!full.error().message.empty());
    return std::nullopt;
  }
  auto either = packs::read_record_json<Record>(text);
  KIV_FUZZ_CHECK(either.has_value() && *either == *full);
  return std::move(*full);
}

// Writing a record and reading the text back gives the record again; so does the fast
// reader, which accepts every text the writer produces.
template <class Record>
std::string check_written_form(const Record& record) {
  std::string written = packs::write_record_json(record);
  std::optional<Record> fast = packs::fast_read_record_json<Record>(written);
  KIV_FUZZ_CHECK(fast.has_value() && *fast == record);
  auto full = packs::full_read_record_json<Record>(written);
  KIV_FUZZ_CHECK(full.has_value() && *full == record);
  return written;
}

}  // namespace kiv::fuzz
