"""`kiv pack`: build, hash, validate, diff, sign, verify and resolve over files, each giving
what the library gives, with the exit status of its outcome; private keys only from a file
or the environment."""

import json

import pytest
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

import kiv_dsl
from cli_support import assert_no_traceback, clean_environment, kiv, snapshot, write


def concept(concept_id, name, status="active", owner="owner"):
    return {"id": concept_id, "canonical_name": name, "kind": "entity", "status": status,
            "definition": {"text": "Defined", "definition_hash": "", "decision_ref": ""}, "owner": owner}


def pack_text(concepts, signature_state="unsigned", **fields):
    pack = {
        "schema_version": "0.3", "pack_id": "acme/sales/1.0.0", "org_id": "acme", "domain_id": "sales",
        "pack_version": "1.0.0", "meaning_version": "1.0.0", "meaning_fingerprint": "", "source_graph_hash": "",
        "build_config_hash": "", "review_manifest_hash": "", "created_at": "",
        "generator": {"name": "kiv-core", "version": "0.3"},
        "trust": {"approval_state": "approved", "signature_state": signature_state},
        "concepts": concepts, "relations": [], "metrics": [], "dimensions": [], "units": [], "aliases": [],
        "mapping_rules": [], "compatibility": {},
    }
    pack.update(fields)
    return json.dumps(pack)


CLEAN = pack_text([concept("c-order", "Order"), concept("c-line", "Order Line")])
WARNINGS = pack_text([concept("c-order", "Order", owner="")])
DUPLICATE = pack_text([concept("c-order", "Order"), concept("c-order", "Again")])
WITH_LEGACY = pack_text([concept("c-order", "Order"), concept("c-old", "Legacy", status="deprecated")])


def build_input(approval="candidate", **changes):
    source = {"org_id": "acme", "domain_id": "sales", "pack_version": "2.0.0", "meaning_version": "1.0.0",
              "approval": approval, "concepts": [concept("c1", "One")], "relations": [], "metrics": [],
              "dimensions": [], "units": [], "aliases": [], "mapping_rules": [], "review_records": [],
              "allow_first_approved_version": True, "source_graph_hash": "sha256:graph"}
    source.update(changes)
    return json.dumps(source)


@pytest.fixture
def files(tmp_path):
    names = {"clean.json": CLEAN, "warnings.json": WARNINGS, "duplicate.json": DUPLICATE,
             "legacy.json": WITH_LEGACY, "input.json": build_input(), "broken.json": '{"concepts": [',
             "rejected-input.json": build_input("approved", review_records=[{
                 "decision_id": "R1", "subject_type": "concept", "subject_id": "c1", "decision": "reject",
                 "rationale": "", "reviewer": "r", "reviewed_at": "t", "definition_hash": ""}])}
    for name, text in names.items():
        write(tmp_path / name, text)
    return tmp_path


def test_build_writes_the_pack_and_reports_findings(files):
    result = kiv("pack", "build", "input.json", cwd=files)
    assert result.returncode == 0 and result.stderr == ""
    expected, findings = kiv_dsl.build_semantic_pack(build_input())
    assert findings == []
    made, wanted = json.loads(result.stdout), json.loads(expected)
    assert made.pop("created_at") and wanted.pop("created_at")  # the time of the build
    assert made == wanted
    to_file = kiv("pack", "build", "input.json", "-o", "built.json", cwd=files)
    assert (to_file.returncode, to_file.stdout) == (0, "")
    assert kiv_dsl.SemanticPack.from_json((files / "built.json").read_text()).pack_id() == "acme/sales/2.0.0"


def test_a_rejected_build_writes_nothing_and_exits_1(files):
    result = kiv("pack", "build", "rejected-input.json", "-o", "built.json", cwd=files)
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr.splitlines() == [
        "rejected-input.json: error[unreviewed_concept]: Concept 'c1' lacks review approval",
        "rejected: rejected-input.json built no pack"]
    assert not (files / "built.json").exists()
    document = json.loads(kiv("pack", "build", "rejected-input.json", "--format", "json", cwd=files).stdout)
    assert document["pack"] is None and [f["code"] for f in document["findings"]] == ["unreviewed_concept"]


def test_hash_of_each_pack(files):
    result = kiv("pack", "hash", "clean.json", "legacy.json", cwd=files)
    assert result.returncode == 0
    assert result.stdout == (f"{kiv_dsl.compute_pack_hash(CLEAN)}  clean.json\n"
                             f"{kiv_dsl.compute_pack_hash(WITH_LEGACY)}  legacy.json\n")
    listed = json.loads(kiv("pack", "hash", "--format", "json", "clean.json", cwd=files).stdout)
    assert listed == [{"path": "clean.json", "hash": kiv_dsl.compute_pack_hash(CLEAN)}]


@pytest.mark.parametrize("name, flags, status, code", [
    ("clean.json", [], "passed", 0),
    ("warnings.json", [], "unknown", 0),
    ("warnings.json", ["--mode", "strict"], "failed", 1),
    ("warnings.json", ["--mode", "off"], "passed", 0),
    ("duplicate.json", [], "failed", 1),
    ("clean.json", ["--require-signed"], "blocked", 1),
    ("clean.json", ["--require-signed", "--allow-unsigned-test-fixtures"], "passed", 0),
])
def test_validate_exits_by_status(files, name, flags, status, code):
    result = kiv("pack", "validate", name, *flags, cwd=files)
    assert result.returncode == code
    assert result.stdout.splitlines()[-1] == f"{name}: {status}"
    document = json.loads(kiv("pack", "validate", name, *flags, "--format", "json", cwd=files).stdout)
    options = {"mode": dict(zip(flags, flags[1:])).get("--mode", "warn")}
    if "--require-signed" in flags:
        options["require_signed_pack"] = True
    if "--allow-unsigned-test-fixtures" in flags:
        options["allow_unsigned_test_fixtures"] = True
    assert document == json.loads(kiv_dsl.validate_graph_with_pack((files / name).read_text(), "",
                                                                   json.dumps(options)))


def test_validate_lists_the_findings(files):
    result = kiv("pack", "validate", "warnings.json", cwd=files)
    assert result.stdout == ("warnings.json: warning[missing_owner]: Active concept 'c-order' has no owner\n"
                             "warnings.json: unknown\n")


@pytest.mark.parametrize("old, new, code, first", [
    ("clean.json", "clean.json", 0, None),
    ("clean.json", "legacy.json", 1, "breaking concept c-line: Removed concept 'Order Line' (was active)"),
    ("legacy.json", "legacy.json", 0, None),
])
def test_diff_exits_1_on_breaking_changes(files, old, new, code, first):
    result = kiv("pack", "diff", old, new, cwd=files)
    assert result.returncode == code
    lines = result.stdout.splitlines()
    expected = json.loads(kiv_dsl.diff_packs((files / old).read_text(), (files / new).read_text()))
    assert len(lines) == len(expected["entries"]) + 1
    if first:
        assert lines[0] == first
    assert json.loads(kiv("pack", "diff", old, new, "--format", "json", cwd=files).stdout) == expected


@pytest.fixture
def keys(tmp_path):
    key = Ed25519PrivateKey.generate()
    private = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption()).decode()
    public = key.public_key().public_bytes(serialization.Encoding.PEM,
                                           serialization.PublicFormat.SubjectPublicKeyInfo).decode()
    other = Ed25519PrivateKey.generate().public_key().public_bytes(
        serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo).decode()
    write(tmp_path / "keys" / "private.pem", private).chmod(0o600)
    write(tmp_path / "keys" / "public.pem", public)
    write(tmp_path / "keys" / "other.pem", other)
    return private


def test_sign_with_a_key_file_and_verify(files, keys):
    signed = kiv("pack", "sign", "clean.json", "--key-file", "keys/private.pem", "-o", "signed.json", cwd=files)
    assert (signed.returncode, signed.stdout, signed.stderr) == (0, "", "")
    assert json.loads((files / "signed.json").read_text())["trust"]["signature_state"] == "signed"
    good = kiv("pack", "verify", "signed.json", "--public-key", "keys/public.pem", cwd=files)
    assert (good.returncode, good.stdout) == (0, "signed.json: valid signature\n")
    wrong_key = kiv("pack", "verify", "signed.json", "--public-key", "keys/other.pem", cwd=files)
    assert (wrong_key.returncode, wrong_key.stdout) == (1, "signed.json: invalid signature\n")
    tampered = json.loads((files / "signed.json").read_text())
    tampered["concepts"][0]["canonical_name"] = "Purchase"
    write(files / "tampered.json", json.dumps(tampered))
    bad = kiv("pack", "verify", "tampered.json", "--public-key", "keys/public.pem", "--format", "json", cwd=files)
    assert (bad.returncode, json.loads(bad.stdout)) == (1, {"path": "tampered.json", "valid": False})
    unsigned = kiv("pack", "verify", "clean.json", "--public-key", "keys/public.pem", cwd=files)
    assert unsigned.returncode == 1


def test_sign_with_the_key_in_the_environment_in_place(files, keys):
    env = clean_environment(KIV_SIGNING_KEY=keys)
    signed = kiv("pack", "sign", "clean.json", "-o", "clean.json", cwd=files, env=env)
    assert signed.returncode == 0
    assert kiv_dsl.verify_pack_signature((files / "clean.json").read_text(), (files / "keys/public.pem").read_text())
    assert kiv_dsl.verify_pack_signature(
        kiv("pack", "sign", "legacy.json", cwd=files, env=env).stdout, (files / "keys/public.pem").read_text())


@pytest.mark.parametrize("key, message", [
    (None, "no private key: give --key-file FILE or set KIV_SIGNING_KEY"),
    ("-----BEGIN PRIVATE KEY-----\nc2VjcmV0LWtleS1tYXRlcmlhbA==\n-----END PRIVATE KEY-----\n", "Signing error"),
])
def test_sign_without_a_usable_key_changes_nothing(files, key, message):
    before = snapshot(files)
    env = clean_environment(**({"KIV_SIGNING_KEY": key} if key else {}))
    result = kiv("pack", "sign", "clean.json", "-o", "clean.json", cwd=files, env=env)
    assert (result.returncode, result.stdout) == (2, "")
    assert message in result.stderr and "c2VjcmV0" not in result.stderr
    assert snapshot(files) == before
    assert_no_traceback(result)


def test_resolve_terms(files):
    result = kiv("pack", "resolve", "order line", "Nope", "--pack", "clean.json", cwd=files)
    assert result.returncode == 1
    assert result.stdout.splitlines() == [
        "order line: unresolved (Unknown) [unknown_concept]: Unknown concept: 'order line'",
        "Nope: unresolved (Unknown) [unknown_concept]: Unknown concept: 'Nope'"]
    found = kiv("pack", "resolve", "  Order \t Line ", "--pack", "clean.json", "--format", "json", cwd=files)
    assert found.returncode == 0
    assert json.loads(found.stdout) == [
        {"term": "  Order \t Line ", **json.loads(kiv_dsl.resolve_concept("  Order \t Line ", CLEAN, "{}"))}]
    bad_options = kiv("pack", "resolve", "x", "--pack", "clean.json", "--options", '{"mode":"loud"}', cwd=files)
    assert bad_options.returncode == 2 and "Invalid options JSON" in bad_options.stderr


@pytest.mark.parametrize("args", [
    ["build", "broken.json"], ["hash", "broken.json"], ["validate", "broken.json"], ["diff", "clean.json", "broken.json"],
    ["sign", "broken.json"], ["verify", "broken.json", "--public-key", "clean.json"],
    ["resolve", "x", "--pack", "broken.json"], ["hash", "missing.json"], ["hash", "."], ["hash", "binary.json"],
])
def test_unreadable_packs_are_input_errors(files, args):
    write(files / "binary.json", b"\x89PNG\r\n\x1a\n\x00\xff")
    result = kiv("pack", *args, cwd=files, env=clean_environment(KIV_SIGNING_KEY="unused"))
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr.strip()
    assert_no_traceback(result)


def test_a_pack_that_is_json_but_not_a_pack(files):
    write(files / "list.json", "[1, 2]")
    result = kiv("pack", "hash", "list.json", cwd=files)
    assert result.returncode == 2 and result.stderr.startswith("kiv: error: list.json: Invalid pack JSON")
