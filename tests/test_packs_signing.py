"""sign_pack and verify_pack_signature, checked against the `cryptography` package in both
directions over the documented payload, and against hostile keys and signatures."""

import base64
import json

import pytest
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed448, ed25519, rsa, x25519
from hypothesis import given, settings
from hypothesis import strategies as st

from kiv_dsl import SemanticPack, compute_pack_hash, sign_pack, validate_graph_with_pack, verify_pack_signature

PACK_ID = "acme/sales/1.0.0"


def concept(concept_id, status="active"):
    return {"id": concept_id, "canonical_name": f"Name {concept_id}", "kind": "entity", "status": status,
            "definition": {"text": "T", "definition_hash": "sha256:d", "decision_ref": ""}, "owner": "o",
            "examples": ["y", "x"]}


def make_pack(**fields):
    pack = {
        "schema_version": "0.3", "pack_id": PACK_ID, "org_id": "acme", "domain_id": "sales",
        "pack_version": "1.0.0", "meaning_version": "1.0.0", "meaning_fingerprint": "sha256:f",
        "source_graph_hash": "sha256:g", "build_config_hash": "sha256:b", "review_manifest_hash": "sha256:r",
        "created_at": "2024-01-01T00:00:00+00:00", "generator": {"name": "kiv-core", "version": "0.3"},
        "trust": {"approval_state": "approved", "signature_state": "unsigned", "signed_by": "release-bot"},
        "concepts": [concept("a"), concept("b"), concept("c", "deprecated")], "relations": [], "metrics": [],
        "dimensions": [], "units": [], "aliases": [], "mapping_rules": [], "compatibility": {},
    }
    pack.update(fields)
    return pack


def private_pem(key) -> str:
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption()).decode()


def public_pem(key) -> str:
    return key.public_key().public_bytes(serialization.Encoding.PEM,
                                         serialization.PublicFormat.SubjectPublicKeyInfo).decode()


def payload(pack_json: str) -> bytes:
    pack = json.loads(pack_json)
    return (f"GLIMMERWOLD_SEMANTIC_PACK_V0_3\n{compute_pack_hash(pack_json)}\n"
            f"{pack['pack_id']}\n{pack['schema_version']}\n").encode()


def with_signature(pack_json: str, signature) -> str:
    pack = json.loads(pack_json)
    if signature is None:
        pack["trust"].pop("signature", None)
    else:
        pack["trust"]["signature"] = signature
    return json.dumps(pack)


def pem_from_der(der: bytes, label: str) -> str:
    body = base64.b64encode(der).decode()
    lines = [body[i:i + 64] for i in range(0, len(body), 64)]
    return f"-----BEGIN {label}-----\n" + "\n".join(lines) + f"\n-----END {label}-----\n"


KEY = ed25519.Ed25519PrivateKey.generate()
OTHER_KEY = ed25519.Ed25519PrivateKey.generate()
PACK_JSON = json.dumps(make_pack())
SIGNED_JSON = sign_pack(PACK_JSON, private_pem(KEY))


# ---- interoperation ---------------------------------------------------------------------


def test_signature_made_here_verifies_with_cryptography_over_the_documented_payload():
    signed = json.loads(SIGNED_JSON)
    signature = signed["trust"]["signature"]
    assert len(signature) == 88 and signature.endswith("==")
    KEY.public_key().verify(base64.b64decode(signature, validate=True), payload(PACK_JSON))
    with pytest.raises(InvalidSignature):
        OTHER_KEY.public_key().verify(base64.b64decode(signature), payload(PACK_JSON))
    # Ed25519 is deterministic: cryptography produces the very same bytes.
    assert base64.b64encode(KEY.sign(payload(PACK_JSON))).decode() == signature


def test_signature_made_by_cryptography_verifies_here():
    signature = base64.b64encode(KEY.sign(payload(PACK_JSON))).decode()
    assert verify_pack_signature(with_signature(PACK_JSON, signature), public_pem(KEY)) is True
    assert verify_pack_signature(with_signature(PACK_JSON, signature), public_pem(OTHER_KEY)) is False
    wrong_payload = base64.b64encode(KEY.sign(payload(PACK_JSON).rstrip(b"\n"))).decode()
    assert verify_pack_signature(with_signature(PACK_JSON, wrong_payload), public_pem(KEY)) is False


def test_signing_sets_the_three_trust_fields_and_nothing_else():
    signed = json.loads(SIGNED_JSON)
    original = make_pack()
    assert signed["trust"] == {"approval_state": "approved", "signature_state": "signed", "signed_by": "release-bot",
                               "signature_alg": "ed25519", "signature": signed["trust"]["signature"]}
    canonical = json.loads(SemanticPack.from_json(json.dumps(original)).to_json())
    assert {k: v for k, v in signed.items() if k != "trust"} == {k: v for k, v in canonical.items() if k != "trust"}
    assert SIGNED_JSON == SemanticPack.from_json(SIGNED_JSON).to_json()
    assert compute_pack_hash(SIGNED_JSON) == compute_pack_hash(PACK_JSON)


TEXT = st.text(st.characters(blacklist_categories=("Cs",)), max_size=12)


@settings(max_examples=60, deadline=None)
@given(pack_id=TEXT, schema_version=TEXT, ids=st.lists(TEXT, max_size=4))
def test_any_pack_round_trips_with_cryptography(pack_id, schema_version, ids):
    pack_json = json.dumps(make_pack(pack_id=pack_id, schema_version=schema_version,
                                     concepts=[concept(concept_id) for concept_id in ids]))
    signed = sign_pack(pack_json, private_pem(KEY))
    KEY.public_key().verify(base64.b64decode(json.loads(signed)["trust"]["signature"]), payload(pack_json))
    assert verify_pack_signature(signed, public_pem(KEY)) is True


def test_resigning_is_deterministic_and_replaces_the_signature():
    assert sign_pack(SIGNED_JSON, private_pem(KEY)) == SIGNED_JSON
    resigned = json.loads(sign_pack(SIGNED_JSON, private_pem(OTHER_KEY)))
    assert resigned["trust"]["signature_alg"] == "ed25519"
    assert resigned["trust"]["signature"] != json.loads(SIGNED_JSON)["trust"]["signature"]
    assert verify_pack_signature(json.dumps(resigned), public_pem(OTHER_KEY))
    assert not verify_pack_signature(json.dumps(resigned), public_pem(KEY))


# ---- what the signature covers ------------------------------------------------------------


def edited(change):
    pack = json.loads(SIGNED_JSON)
    change(pack)
    return json.dumps(pack)


@pytest.mark.parametrize("change, still_valid", [
    pytest.param(lambda p: p["concepts"].reverse(), True, id="concept order"),
    pytest.param(lambda p: p["concepts"][0]["examples"].reverse(), True, id="example order"),
    pytest.param(lambda p: p.update(created_at="2030-01-01T00:00:00+00:00"), True, id="created_at"),
    pytest.param(lambda p: p.update(review_manifest_hash="sha256:other"), True, id="review manifest hash"),
    pytest.param(lambda p: p["trust"].update(signed_by="someone else"), True, id="signed_by"),
    pytest.param(lambda p: p["trust"].update(signature_state="invalid_signature", signature_alg="rsa"), True,
                 id="state fields are not consulted"),
    pytest.param(lambda p: p.update(extension={"unknown": 1}), True, id="unknown keys"),
    pytest.param(lambda p: p["concepts"][0].update(owner="x"), False, id="concept owner"),
    pytest.param(lambda p: p["concepts"][0]["definition"].update(text="U"), False, id="definition text"),
    pytest.param(lambda p: p.update(meaning_version="1.0.1"), False, id="meaning_version"),
    pytest.param(lambda p: p["trust"].update(approval_state="candidate"), False, id="approval_state"),
    pytest.param(lambda p: p.update(pack_id="acme/sales/9"), False, id="pack_id"),
    pytest.param(lambda p: p.update(schema_version="0.2"), False, id="schema_version"),
])
def test_what_the_signature_covers(change, still_valid):
    assert verify_pack_signature(edited(change), public_pem(KEY)) is still_valid


# ---- bad signatures ---------------------------------------------------------------------

SIGNATURE = json.loads(SIGNED_JSON)["trust"]["signature"]
RAW = base64.b64decode(SIGNATURE)
ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def flip_character(text, index):
    return text[:index] + ("B" if text[index] == "A" else "A") + text[index + 1:]


def in_url_safe_alphabet(text):
    # The url-safe alphabet writes 62 and 63 as "-" and "_": a lenient decoder would read
    # the translated text as the same bytes. A signature that holds neither gets one "-".
    variant = text.translate(str.maketrans("+/", "-_"))
    return variant if variant != text else "-" + text[1:]


def with_unused_bits_set(text):
    # 64 bytes end in a group of one byte: the second-to-last data character carries four
    # bits no byte uses. A lenient decoder ignores them and would accept this text.
    value = ALPHABET.index(text[85]) | 1
    return text[:85] + ALPHABET[value] + "=="


@pytest.mark.parametrize("signature", [
    pytest.param(None, id="absent"),
    pytest.param("", id="empty"),
    pytest.param(flip_character(SIGNATURE, 10), id="one character altered"),
    pytest.param(SIGNATURE[:-2], id="padding removed"),
    pytest.param(SIGNATURE[:-1], id="one padding character removed"),
    pytest.param(SIGNATURE + "==", id="extra padding"),
    pytest.param(base64.b64encode(RAW[:63]).decode(), id="63 bytes"),
    pytest.param(base64.b64encode(RAW + b"\0").decode(), id="65 bytes"),
    pytest.param(SIGNATURE.replace("=", "", 1) + "A", id="padding inside"),
    pytest.param(with_unused_bits_set(SIGNATURE), id="non-zero unused bits"),
    pytest.param(SIGNATURE[:40] + "\n" + SIGNATURE[40:], id="line break"),
    pytest.param(" " + SIGNATURE, id="leading blank"),
    pytest.param(in_url_safe_alphabet(SIGNATURE), id="url-safe alphabet"),
    pytest.param(SIGNATURE[:20] + "é" + SIGNATURE[21:], id="non-ASCII character"),
    pytest.param(SIGNATURE * 1000, id="oversized"),
])
def test_bad_signatures_verify_false(signature):
    assert verify_pack_signature(with_signature(SIGNED_JSON, signature), public_pem(KEY)) is False


def test_signed_state_without_a_signature_is_not_a_valid_signature():
    pack = make_pack(trust={"approval_state": "approved", "signature_state": "signed", "signature_alg": "ed25519"})
    assert verify_pack_signature(json.dumps(pack), public_pem(KEY)) is False


def test_require_signed_pack_trusts_the_state_field_so_hosts_must_verify():
    forged = with_signature(edited(lambda p: p["concepts"][0].update(owner="mallory")), SIGNATURE)
    result = json.loads(validate_graph_with_pack(forged, "model.kiv", '{"require_signed_pack":true}'))
    assert result["status"] != "blocked"
    assert verify_pack_signature(forged, public_pem(KEY)) is False


# ---- bad keys -----------------------------------------------------------------------------

SEED = bytes(range(32))
ED25519_OID = bytes.fromhex("06032b6570")


def pkcs8(seed=SEED, version=b"\x02\x01\x00", algorithm=b"\x30\x05" + ED25519_OID, tail=b""):
    inner = b"\x04" + bytes([len(seed)]) + seed
    private_key = b"\x04" + bytes([len(inner)]) + inner
    body = version + algorithm + private_key + tail
    return b"\x30" + bytes([len(body)]) + body


def test_hand_made_key_matches_cryptography():
    key = ed25519.Ed25519PrivateKey.from_private_bytes(SEED)
    assert private_pem(key) == pem_from_der(pkcs8(), "PRIVATE KEY")
    # The version 2 form with the public key attached signs the same way.
    public = key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    v2 = pkcs8(version=b"\x02\x01\x01", tail=b"\x81\x21\x00" + public)
    assert sign_pack(PACK_JSON, pem_from_der(v2, "PRIVATE KEY")) == sign_pack(PACK_JSON, private_pem(key))


def rsa_pem():
    return private_pem(rsa.generate_private_key(public_exponent=65537, key_size=2048))


def ec_pem():
    return private_pem(ec.generate_private_key(ec.SECP256R1()))


ENCRYPTED_PEM = KEY.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.BestAvailableEncryption(b"secret")).decode()
TRADITIONAL_EC_PEM = ec.generate_private_key(ec.SECP256R1()).private_bytes(
    serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL, serialization.NoEncryption()).decode()
GOOD_PEM = private_pem(KEY)

BAD_PRIVATE_KEYS = [
    pytest.param("", "PKCS#8 ASN.1 error: PEM encapsulation boundary missing", id="empty"),
    pytest.param("garbage", "PKCS#8 ASN.1 error: PEM encapsulation boundary missing", id="garbage"),
    pytest.param(public_pem(KEY), 'PKCS#8 ASN.1 error: PEM type label invalid (expected "PRIVATE KEY")',
                 id="public key"),
    pytest.param(ENCRYPTED_PEM, 'PKCS#8 ASN.1 error: PEM type label invalid (expected "PRIVATE KEY")',
                 id="encrypted"),
    pytest.param(TRADITIONAL_EC_PEM, 'PKCS#8 ASN.1 error: PEM type label invalid (expected "PRIVATE KEY")',
                 id="traditional EC"),
    pytest.param(GOOD_PEM.replace("-----END PRIVATE KEY-----", "-----END PUBLIC KEY-----"),
                 "PKCS#8 ASN.1 error: PEM begin and end labels differ", id="mismatched labels"),
    pytest.param(GOOD_PEM.replace("-----END PRIVATE KEY-----\n", ""), "PKCS#8 ASN.1 error: PEM end boundary missing",
                 id="no end line"),
    pytest.param("text before\n" + GOOD_PEM, "PKCS#8 ASN.1 error: PEM encapsulation boundary missing",
                 id="text before"),
    pytest.param(GOOD_PEM + "text after", "PKCS#8 ASN.1 error: PEM text after the end boundary", id="text after"),
    pytest.param(GOOD_PEM.replace("MC4", "M!4"), "PKCS#8 ASN.1 error: PEM base64 encoding invalid",
                 id="bad base64"),
    pytest.param(pem_from_der(pkcs8()[:-5], "PRIVATE KEY"), "PKCS#8 ASN.1 error: length exceeds the data",
                 id="truncated DER"),
    pytest.param(pem_from_der(pkcs8() + b"\0\0", "PRIVATE KEY"),
                 "PKCS#8 ASN.1 error: trailing data after PrivateKeyInfo", id="trailing DER"),
    pytest.param(pem_from_der(b"\x04\x02ab", "PRIVATE KEY"),
                 "PKCS#8 ASN.1 error: unexpected tag 0x04 (expected PrivateKeyInfo SEQUENCE)", id="not a sequence"),
    pytest.param(pem_from_der(pkcs8(version=b"\x02\x01\x02"), "PRIVATE KEY"),
                 "PKCS#8 ASN.1 error: unsupported version", id="version 3"),
    pytest.param(pem_from_der(b"\x30\x80" + pkcs8()[2:] + b"\0\0", "PRIVATE KEY"),
                 "PKCS#8 ASN.1 error: indefinite length is not DER", id="indefinite length"),
    pytest.param(pem_from_der(b"\x30\x81\x2e" + pkcs8()[2:], "PRIVATE KEY"),
                 "PKCS#8 ASN.1 error: non-canonical length", id="long form for a short length"),
    pytest.param(pem_from_der(pkcs8(algorithm=b"\x30\x07" + ED25519_OID + b"\x05\x00"), "PRIVATE KEY"),
                 "PKCS#8 algorithm parameters malformed", id="algorithm parameters"),
    pytest.param(pem_from_der(pkcs8(seed=SEED[:31]), "PRIVATE KEY"), "PKCS#8 cryptographic key data malformed",
                 id="short seed"),
    pytest.param(pem_from_der(pkcs8(seed=SEED + b"!"), "PRIVATE KEY"), "PKCS#8 cryptographic key data malformed",
                 id="long seed"),
    pytest.param(pem_from_der(pkcs8(tail=b"\x05\x00"), "PRIVATE KEY"),
                 "PKCS#8 ASN.1 error: unexpected data after the private key", id="unknown trailing field"),
    pytest.param(rsa_pem(), "PKCS#8 algorithm is not Ed25519 (OID 1.2.840.113549.1.1.1)", id="RSA"),
    pytest.param(ec_pem(), "PKCS#8 algorithm is not Ed25519 (OID 1.2.840.10045.2.1)", id="EC"),
    pytest.param(private_pem(ed448.Ed448PrivateKey.generate()), "PKCS#8 algorithm is not Ed25519 (OID 1.3.101.113)",
                 id="Ed448"),
    pytest.param(private_pem(x25519.X25519PrivateKey.generate()),
                 "PKCS#8 algorithm is not Ed25519 (OID 1.3.101.110)", id="X25519"),
    pytest.param("-----BEGIN PRIVATE KEY-----\n" + "A" * 4_000_000 + "\n-----END PRIVATE KEY-----\n",
                 "PKCS#8 ASN.1 error: unexpected tag 0x00 (expected PrivateKeyInfo SEQUENCE)", id="oversized"),
]


@pytest.mark.parametrize("pem, reason", BAD_PRIVATE_KEYS)
def test_unusable_private_keys(pem, reason):
    with pytest.raises(ValueError) as caught:
        sign_pack(PACK_JSON, pem)
    assert str(caught.value) == f"Signing error: {reason}"


@pytest.mark.parametrize("pem, reason", [case for case in BAD_PRIVATE_KEYS if case.id != "public key"])
def test_unusable_private_keys_also_verify_false(pem, reason):
    assert verify_pack_signature(SIGNED_JSON, pem) is False


def test_signing_errors_never_show_the_key():
    body = "".join(GOOD_PEM.splitlines()[1:-1])
    for pem in (GOOD_PEM.replace("-----BEGIN PRIVATE KEY-----", "-----BEGIN PRIVATE KEY-----x"),
                GOOD_PEM.replace("-----END PRIVATE KEY-----", "-----END PRIVATE KEY-----?")):
        with pytest.raises(ValueError) as caught:
            sign_pack(PACK_JSON, pem)
        message = str(caught.value)
        assert message.startswith("Signing error: ") and body not in message and body[16:40] not in message


SPKI_PREFIX = bytes.fromhex("302a300506032b6570032100")
PUBLIC_RAW = KEY.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


@pytest.mark.parametrize("pem", [
    pytest.param("", id="empty"),
    pytest.param("\x00\xff" * 100, id="garbage"),
    pytest.param(GOOD_PEM, id="private key"),
    pytest.param(public_pem(OTHER_KEY), id="another key"),
    pytest.param(public_pem(rsa.generate_private_key(public_exponent=65537, key_size=2048)), id="RSA"),
    pytest.param(public_pem(ec.generate_private_key(ec.SECP256R1())), id="EC"),
    pytest.param(public_pem(ed448.Ed448PrivateKey.generate()), id="Ed448"),
    pytest.param(pem_from_der((SPKI_PREFIX + PUBLIC_RAW)[:-1], "PUBLIC KEY"), id="truncated"),
    pytest.param(pem_from_der(bytes.fromhex("302b300506032b6570032200") + b"\0" + PUBLIC_RAW, "PUBLIC KEY"),
                 id="33-byte key"),
    pytest.param(pem_from_der(bytes.fromhex("302a300506032b6570032101") + PUBLIC_RAW, "PUBLIC KEY"),
                 id="unused bits"),
    pytest.param(pem_from_der(bytes.fromhex("302c300706032b65700500032100") + PUBLIC_RAW, "PUBLIC KEY"),
                 id="algorithm parameters"),
    pytest.param(pem_from_der(SPKI_PREFIX + b"\xff" * 32, "PUBLIC KEY"), id="not a curve point"),
    pytest.param(public_pem(KEY).replace("PUBLIC KEY", "RSA PUBLIC KEY"), id="other label"),
])
def test_unusable_public_keys_verify_false(pem):
    assert verify_pack_signature(SIGNED_JSON, pem) is False


def test_hand_made_public_key_verifies():
    assert pem_from_der(SPKI_PREFIX + PUBLIC_RAW, "PUBLIC KEY") == public_pem(KEY)
    crlf = public_pem(KEY).replace("\n", "\r\n")
    assert verify_pack_signature(SIGNED_JSON, "\n  " + crlf + "\n\n") is True


def test_surface_and_unreadable_packs():
    assert sign_pack.__text_signature__ == "(pack_json, private_key_pem)"
    assert verify_pack_signature.__text_signature__ == "(pack_json, public_key_pem)"
    assert verify_pack_signature(pack_json=SIGNED_JSON, public_key_pem=public_pem(KEY)) is True
    for call in (lambda: sign_pack("{}", GOOD_PEM), lambda: verify_pack_signature("{}", public_pem(KEY))):
        with pytest.raises(ValueError, match=r"^Invalid pack JSON: missing field `schema_version`"):
            call()
    with pytest.raises(ValueError, match="^Invalid pack JSON: "):
        sign_pack("{", "garbage")  # the pack is read before the key
    with pytest.raises(TypeError, match="argument 'public_key_pem'"):
        verify_pack_signature(SIGNED_JSON, public_pem(KEY).encode())  # type: ignore[arg-type]
    with pytest.raises((TypeError, ValueError)):
        sign_pack(PACK_JSON, "\ud800")
