// What the pack bindings files share: string arguments, reading a record argument with
// the function's error prefix, and lists of diagnostics as JSON texts. The pack functions
// do their work without the GIL (frame/gil.h): `read_record` and `diagnostic_texts` need
// no Python, and the results become Python values once the GIL is back.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/args.h"
#include "frame/errors.h"
#include "frame/values.h"
#include "packs/diagnostic_records.h"
#include "packs/record_reader.h"
#include "packs/record_writer.h"
#include "serialization/record_codec.h"

namespace kiv::python {

// The string arguments of a call, by the parameter names of `signature`.
template <size_t N>
bool parse_strings(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                   std::array<std::string_view, N>& out) {
  PyObject* values[N];
  if (!parse_arguments(signature, args, nargs, kwnames, values)) return false;
  for (size_t i = 0; i < N; ++i) {
    if (!extract_str(values[i], signature.names[i], out[i])) return false;
  }
  return true;
}

// The record read from `text`, or the error text "{prefix}{reader error}". Needs no GIL.
template <class Record>
std::expected<Record, std::string> read_record(std::string_view text, std::string_view prefix) {
  auto record = packs::read_record_json<Record>(text);
  if (!record) return std::unexpected(std::string(prefix) + record.error().message);
  return std::move(*record);
}

// One compact JSON text per diagnostic, `first` then `second`. Needs no GIL.
inline std::vector<std::string> diagnostic_texts(const std::vector<packs::SemanticDiagnostic>& first,
                                                 const std::vector<packs::SemanticDiagnostic>& second = {}) {
  std::vector<std::string> texts;
  texts.reserve(first.size() + second.size());
  for (const auto* findings : {&first, &second}) {
    for (const packs::SemanticDiagnostic& finding : *findings)
      texts.push_back(packs::write_record_json(finding));
  }
  return texts;
}

// A new list of str.
inline PyObject* str_list(const std::vector<std::string>& texts) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < texts.size(); ++i) {
    PyObject* text = to_python_str(texts[i]);
    if (text == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), text);
  }
  return list.release();
}

// A record that travels as its JSON text (packs read their JSON exactly back): the
// payload of `kind` holds the text.
template <class Record>
struct JsonTravel {
  static constexpr bool kLarge = true;
  static std::string encode(const Record& record, serialization::PayloadKind kind) {
    const std::string json = packs::write_record_json(record);
    return serialization::seal(kind, [&](serialization::ByteWriter& out) { out.text(json); });
  }
  static std::expected<Record, std::string> decode(std::string_view payload,
                                                   serialization::PayloadKind kind) {
    auto json = serialization::unseal(payload, kind, [](serialization::ByteReader& in) { return in.text(); });
    if (!json) return std::unexpected(std::move(json.error()));
    return read_record<Record>(*json, "its JSON is invalid: ");
  }
};

// The record read from `text`, or nullopt with ValueError "{prefix}{reader error}".
template <class Record>
std::optional<Record> read_argument(std::string_view text, std::string_view prefix) {
  auto record = packs::read_record_json<Record>(text);
  if (!record) {
    raise_value_error(std::string(prefix) + record.error().message);
    return std::nullopt;
  }
  return std::move(*record);
}

// A new list with one compact JSON text per diagnostic, `first` then `second`.
inline PyObject* diagnostics_list(const std::vector<packs::SemanticDiagnostic>& first,
                                  const std::vector<packs::SemanticDiagnostic>& second = {}) {
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return nullptr;
  for (const auto* findings : {&first, &second}) {
    for (const packs::SemanticDiagnostic& finding : *findings) {
      PyRef text = PyRef::steal(to_python_str(packs::write_record_json(finding)));
      if (!text || PyList_Append(list.get(), text.get()) < 0) return nullptr;
    }
  }
  return list.release();
}

}  // namespace kiv::python
