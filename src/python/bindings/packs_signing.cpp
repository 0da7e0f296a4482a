// Ed25519 signing and verification of packs at the boundary: sign_pack and
// verify_pack_signature. Key texts are read as views of the Python strings and never
// copied into error messages.
#include <expected>
#include <string>
#include <string_view>

#include "bindings/packs_boundary.h"
#include "bindings/registrations.h"
#include "frame/classes.h"
#include "frame/gil.h"
#include "packs/pack_signing.h"

namespace kiv::python {
namespace {

using packs::SemanticPack;

// Takes pack_json and private_key_pem, and returns the signed pack as JSON text. The key stays a
// view of the Python str throughout. A pack read error or a signing error raises ValueError
// carrying the error text unchanged.
PyObject* sign_pack(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"pack_json", "private_key_pem"};
    static constexpr Signature kSignature{"sign_pack", kNames, 2};
    std::array<std::string_view, 2> text;
    if (!parse_strings(kSignature, args, nargs, kwnames, text)) return nullptr;
    auto signed_json = without_gil([&]() -> std::expected<std::string, std::string> {
      auto pack = read_record<SemanticPack>(text[0], "Invalid pack JSON: ");
      if (!pack) return std::unexpected(std::move(pack.error()));
      // The parsed pack is moved into signing, which returns a new pack or an error. The signed
      // pack, not the input, is what gets written back to JSON.
      auto signed_pack = packs::sign_pack(std::move(*pack), text[1]);
      if (!signed_pack) return std::unexpected(std::move(signed_pack.error()));
      return packs::write_record_json(*signed_pack);
    });
    if (!signed_json) return raise_value_error(signed_json.error());
    return to_python_str(*signed_json);
  });
}

// Returns a Python bool. Only an unreadable pack JSON raises ValueError. Key and signature
// problems come back from packs::verify_pack_signature as a plain result, which becomes False.
PyObject* verify_pack_signature(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static constexpr const char* kNames[] = {"pack_json", "public_key_pem"};
    static constexpr Signature kSignature{"verify_pack_signature", kNames, 2};
    std::array<std::string_view, 2> text;
    if (!parse_strings(kSignature, args, nargs, kwnames, text)) return nullptr;
    auto valid = without_gil([&]() -> std::expected<bool, std::string> {
      auto pack = read_record<SemanticPack>(text[0], "Invalid pack JSON: ");
      if (!pack) return std::unexpected(std::move(pack.error()));
      // The public key text is passed as a view. The pack is only read, and the signed content is
      // not rewritten.
      return packs::verify_pack_signature(*pack, text[1]);
    });
    if (!valid) return raise_value_error(valid.error());
    return to_python_bool(*valid);
  });
}

// The docstring tells Python callers which PEM label and algorithm the key must use. It also
// states what the signature covers.
PyMethodDef sign_pack_definition = {
    "sign_pack", fastcall_function(sign_pack), METH_FASTCALL | METH_KEYWORDS,
    "sign_pack(pack_json, private_key_pem)\n--\n\n"
    "Sign a pack with an Ed25519 private key (PKCS#8 PEM, label \"PRIVATE KEY\"); returns the signed\n"
    "pack as JSON text with trust.signature, trust.signature_alg \"ed25519\" and signature_state\n"
    "\"signed\". The signature covers the pack's content hash, id and schema version."};

// Unlike trust.signature_state, this docstring sets out that only this function checks a signature
// cryptographically.
PyMethodDef verify_pack_signature_definition = {
    "verify_pack_signature", fastcall_function(verify_pack_signature), METH_FASTCALL | METH_KEYWORDS,
    "verify_pack_signature(pack_json, public_key_pem)\n--\n\n"
    "Whether the pack's trust.signature is a valid Ed25519 signature under the public key\n"
    "(SubjectPublicKeyInfo PEM, label \"PUBLIC KEY\"). Bad keys and bad signatures give False.\n\n"
    "This is the only signature check: trust.signature_state, and require_signed_pack of\n"
    "validate_graph_with_pack, only repeat what the pack says about itself. Verify every pack\n"
    "with your trusted key before relying on it."};

}  // namespace

// Registers sign_pack in the module. The next function does the same for verify_pack_signature.
PyObject* create_sign_pack_function(PyObject* module) {
  return create_function(module, sign_pack_definition);
}

PyObject* create_verify_pack_signature_function(PyObject* module) {
  return create_function(module, verify_pack_signature_definition);
}

}  // namespace kiv::python
