// parse_json: the event reader with a sink that builds a Json value. Containers under
// construction live on the sink's explicit stack.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/json.h"
#include "util/json_event_reader.h"

namespace kiv::util {
namespace json_detail {

// Whether a number that std::from_chars reported out of range is too large (rather than
// too small) for a double: the decimal point sits after the first significant digit.
bool decimal_number_overflows(std::string_view number) {
  size_t pos = number[0] == '-' ? 1 : 0;
  int64_t integer_digits = 0;
  int64_t leading_zeros = 0;
  bool seen_significant = false;
  auto count_digit = [&](char c) {
    if (!seen_significant && c == '0') {
      ++leading_zeros;
    } else {
      seen_significant = true;
    }
  };
  for (; pos < number.size() && is_digit(number[pos]); ++pos) {
    ++integer_digits;
    count_digit(number[pos]);
  }
  if (pos < number.size() && number[pos] == '.') {
    for (++pos; pos < number.size() && is_digit(number[pos]); ++pos) count_digit(number[pos]);
  }
  int64_t exponent = 0;
  if (pos < number.size() && (number[pos] == 'e' || number[pos] == 'E')) {
    ++pos;
    const bool negative_exponent = number[pos] == '-';
    if (number[pos] == '+' || number[pos] == '-') ++pos;
    constexpr int64_t kSaturated = int64_t{1} << 40;  // far beyond any double's range
    for (; pos < number.size(); ++pos) {
      exponent = std::min(exponent * 10 + (number[pos] - '0'), kSaturated);
    }
    if (negative_exponent) exponent = -exponent;
  }
  // Value = 0.d1d2... * 10^point; text length bounds the digit counts well below 2^62.
  const int64_t point = integer_digits - leading_zeros + exponent;
  return point > 0;
}

}  // namespace json_detail

namespace {

class ValueSink {
 public:
  void null_value(size_t, size_t) { complete(Json(nullptr)); }
  void bool_value(bool value, size_t, size_t) { complete(Json(value)); }
  void integer_value(int64_t value, size_t, size_t) { complete(Json(value)); }
  void unsigned_value(uint64_t value, size_t, size_t) { complete(Json(value)); }
  void double_value(double value, size_t, size_t) { complete(Json(value)); }
  void string_value(std::string_view text, bool, size_t, size_t) { complete(Json(std::string(text))); }
  void open_array(size_t) { open_.push_back(OpenContainer{Json::array(), {}}); }
  void open_object(size_t) { open_.push_back(OpenContainer{Json::object(), {}}); }
  void key(std::string_view text, bool, size_t) { open_.back().pending_key.assign(text); }
  void close_container(size_t) {
    Json container = std::move(open_.back().container);
    open_.pop_back();
    complete(std::move(container));
  }

  Json take() { return std::move(result_); }

 private:
  struct OpenContainer {
    Json container;
    std::string pending_key;  // objects: the key of the member being read
  };

  // Adds a finished value to the innermost container; a key given twice keeps the later.
  void complete(Json value) {
    if (open_.empty()) {
      result_ = std::move(value);
      return;
    }
    OpenContainer& innermost = open_.back();
    if (innermost.container.is_array()) {
      innermost.container.get_ref<Json::array_t&>().push_back(std::move(value));
    } else {
      innermost.container.get_ref<Json::object_t&>().insert_or_assign(std::move(innermost.pending_key),
                                                                      std::move(value));
    }
  }

  std::vector<OpenContainer> open_;
  Json result_;
};

}  // namespace

std::expected<Json, JsonError> parse_json(std::string_view text) {
  ValueSink sink;
  if (auto error = json_detail::JsonEventReader<ValueSink>(text, sink).read()) {
    return std::unexpected(std::move(*error));
  }
  return sink.take();
}

}  // namespace kiv::util
