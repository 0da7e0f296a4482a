// Reading the authority records from JSON text (and packs from parsed JSON values).
// Errors are the record reader's texts: "missing field `x` at line L column C",
// "invalid type: ...", "unknown variant ...".
#pragma once

#include <string_view>
#include <vector>

#include "authority/config_records.h"
#include "authority/pack_records.h"
#include "authority/request_records.h"
#include "util/json_record.h"

namespace kiv::authority {

util::RecordResult<AuthorityEnvironmentConfig> read_config(std::string_view text);
util::RecordResult<AuthorityRequest> read_request(std::string_view text);
// A JSON array of fact envelopes.
util::RecordResult<std::vector<FactEnvelope>> read_facts(std::string_view text);
// One element of "authority_packs"; errors carry no position (see record_io.h).
util::RecordResult<AuthorityPack> read_pack(const util::Json& value);

}  // namespace kiv::authority
