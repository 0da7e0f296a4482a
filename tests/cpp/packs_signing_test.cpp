// The codecs behind pack signatures: strict base64, PEM with label checks, the DER reader
// and the Ed25519 key containers, and the promise that OpenSSL's error queue is left as
// it was found.
#include <gtest/gtest.h>

#include <openssl/err.h>

#include <string>
#include <vector>

#include "packs/base64.h"
#include "packs/der_reader.h"
#include "packs/ed25519_keys.h"
#include "packs/pack_hashes.h"
#include "packs/pack_signing.h"
#include "packs/pem.h"

namespace kiv::packs {
namespace {

std::vector<uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(PacksBase64, EncodesWithPadding) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"}};
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(bytes(plain)), encoded);
    auto decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(*decoded, bytes(plain));
  }
}

TEST(PacksBase64, RejectsEveryNonCanonicalText) {
  for (std::string_view text : {"Zg", "Zg=", "Zg===", "Z===", "====", "Zh==", "Zm9=", "Zm8=Zm8=", "Zm 9",
                                "Zm9\n", "Zm-v", "Zm_v", "Zm9v=", "=Zm9"}) {
    EXPECT_FALSE(base64_decode(text)) << text;
  }
}

TEST(PacksBase64, DecodeIntoChecksTheBufferSize) {
  std::vector<uint8_t> out(2);
  EXPECT_FALSE(base64_decode_into("Zm9v", out));
  out.resize(3);
  EXPECT_TRUE(base64_decode_into("Zm9v", out));
}

TEST(PacksDerReader, ReadsDefiniteMinimalLengths) {
  std::vector<uint8_t> long_form = {0x04, 0x81, 0x80};
  long_form.resize(3 + 0x80, 0x11);
  DerReader reader(long_form);
  auto contents = reader.read(der_tag::kOctetString, "OCTET STRING");
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->size(), 0x80u);
  EXPECT_TRUE(reader.at_end());
}

TEST(PacksDerReader, RejectsMalformedElements) {
  const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
      {{}, "unexpected end of data (expected SEQUENCE)"},
      {{0x30}, "unexpected end of data"},
      {{0x04, 0x00}, "unexpected tag 0x04 (expected SEQUENCE)"},
      {{0x30, 0x80, 0x00, 0x00}, "indefinite length is not DER"},
      {{0x30, 0x81, 0x05, 1, 2, 3, 4, 5}, "non-canonical length"},
      {{0x30, 0x82, 0x00, 0x90}, "non-canonical length"},
      {{0x30, 0x85, 1, 1, 1, 1, 1}, "length too large"},
      {{0x30, 0x84, 0xff, 0xff, 0xff, 0xff}, "length exceeds the data"},
      {{0x30, 0x03, 0x01}, "length exceeds the data"},
      {{0x3f, 0x01, 0x00}, "unexpected tag 0x3f (expected SEQUENCE)"},
  };
  for (const auto& [data, error] : cases) {
    DerReader reader(data);
    auto result = reader.read(der_tag::kSequence, "SEQUENCE");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), error);
  }
}

TEST(PacksDerReader, ObjectIdentifierText) {
  EXPECT_EQ(object_identifier_text(bytes("\x2b\x65\x70")).value(), "1.3.101.112");
  EXPECT_EQ(object_identifier_text(bytes("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01")).value(),
            "1.2.840.113549.1.1.1");
  EXPECT_EQ(object_identifier_text(bytes("\x88\x37\x01")).value(), "2.999.1");
  EXPECT_FALSE(object_identifier_text(bytes("")));
  EXPECT_FALSE(object_identifier_text(bytes("\x2b\x86")));               // unterminated arc
  EXPECT_FALSE(object_identifier_text(bytes("\x2b\x80\x01")));           // padded arc
  EXPECT_FALSE(object_identifier_text(std::vector<uint8_t>(12, 0xff)));  // arc past 64 bits
}

TEST(PacksPem, DecodesTheBodyAndChecksTheLabels) {
  auto document = decode_pem(" \r\n-----BEGIN X Y----- \t\r\nZm9v\r\nYg==\r\n-----END X Y-----\r\n\n", "X Y");
  ASSERT_TRUE(document);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(document->der->data()), document->der_size), "foob");

  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"", "PEM encapsulation boundary missing"},
      {"-----BEGIN X-----Zm9v\n-----END X-----", "PEM encapsulation boundary malformed"},
      {"-----BEGIN X\n-----\nZm9v\n-----END X-----", "PEM encapsulation boundary malformed"},
      {"-----BEGIN X-----\nZm9v\n", "PEM end boundary missing"},
      {"-----BEGIN X-----\nZm9v\n-----END X", "PEM encapsulation boundary malformed"},
      {"-----BEGIN X-----\nZm9v\n-----END Y-----", "PEM begin and end labels differ"},
      {"-----BEGIN Y-----\nZm9v\n-----END Y-----", "PEM type label invalid (expected \"X\")"},
      {"-----BEGIN X-----\nZm9v\n-----END X-----\nmore", "PEM text after the end boundary"},
      {"-----BEGIN X-----\nProc-Type: 4,ENCRYPTED\nZm9v\n-----END X-----", "PEM base64 encoding invalid"},
      {"-----BEGIN X-----\n\n-----END X-----", "PEM base64 encoding invalid"},
      {"-----BEGIN X-----\nZm9\n-----END X-----", "PEM base64 encoding invalid"},
  };
  for (const auto& [text, error] : cases) {
    auto result = decode_pem(text, "X");
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error(), error) << text;
  }
}

constexpr std::string_view kPrivateKeyPem =
    "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIAABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4f\n"
    "-----END PRIVATE KEY-----\n";

TEST(PacksEd25519Keys, ReadsTheSeedOfAPkcs8Key) {
  auto seed = read_ed25519_private_key(kPrivateKeyPem);
  ASSERT_TRUE(seed);
  ASSERT_EQ((*seed)->size(), kEd25519KeySize);
  for (size_t i = 0; i < kEd25519KeySize; ++i) EXPECT_EQ((*seed)->data()[i], i);
}

TEST(PacksEd25519Keys, PublicKeyFaultsAreErrors) {
  EXPECT_FALSE(read_ed25519_public_key(kPrivateKeyPem));
  EXPECT_FALSE(
      read_ed25519_public_key("-----BEGIN PUBLIC KEY-----\nMAUGAytlcA==\n-----END PUBLIC KEY-----\n"));
}

SemanticPack small_pack() {
  SemanticPack pack;
  pack.schema_version = "0.3";
  pack.pack_id = "o/d/1";
  return pack;
}

TEST(PacksSigning, PayloadLayout) {
  const SemanticPack pack = small_pack();
  EXPECT_EQ(signing_payload(pack),
            "GLIMMERWOLD_SEMANTIC_PACK_V0_3\n" + compute_pack_hash(pack) + "\no/d/1\n0.3\n");
}

// Failures inside OpenSSL must not leave errors behind, nor remove the caller's own.
TEST(PacksSigning, LeavesTheOpenSslErrorQueueAsItWas) {
  ERR_clear_error();
  ERR_raise(ERR_LIB_USER, 42);
  const unsigned long callers_error = ERR_peek_last_error();
  ASSERT_NE(callers_error, 0u);

  SemanticPack pack = small_pack();
  pack.trust.signature = std::string(86, 'A') + "==";
  const std::string public_key =
      "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA" + std::string(43, '_') + "=\n-----END PUBLIC KEY-----\n";
  EXPECT_FALSE(verify_pack_signature(pack, public_key));
  // A well-formed key whose bytes are not a curve point, and a signature that does not verify.
  EXPECT_FALSE(verify_pack_signature(
      pack,
      "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA//////////////////////////////////////////8=\n"
      "-----END PUBLIC KEY-----\n"));
  EXPECT_FALSE(sign_pack(pack, "garbage"));
  auto signed_pack = sign_pack(pack, kPrivateKeyPem);
  ASSERT_TRUE(signed_pack);
  EXPECT_EQ(signed_pack->trust.signature->size(), 88u);

  EXPECT_EQ(ERR_get_error(), callers_error);
  EXPECT_EQ(ERR_get_error(), 0u);
}

}  // namespace
}  // namespace kiv::packs
