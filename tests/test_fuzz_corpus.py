"""Replays the fuzzers' inputs through the module: every seed under fuzz/corpus/<target>/
and every kept reproducer under fuzz/regressions/<target>/ goes to the reader its target
fuzzes and must give a result or one of the module's documented exceptions, never crash
or hang. Where the target checks a property of a result (formatting is idempotent, a CALM
export imports again, a signed pack verifies), the replay checks it too.

Seeds run in this process. Reproducers once crashed or hung a reader, so each runs in a
child process with a time limit and cannot take the others down. Reproducers of faults
not fixed yet are listed in fuzz/regressions/open.txt and expected to fail until then.
"""

import json
import os
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from kiv_dsl import (AuthorityEnvironment, Graph, NamespaceRegistry, SemanticPack, SemanticValidationResult,
                     build_semantic_pack, check_format, compute_pack_hash, diff_packs, evaluate_authority,
                     format_source, resolve_concept, sign_pack, validate_graph_with_pack,
                     validate_semantic_pack, verify_pack_signature)

FUZZ_DIR = Path(__file__).resolve().parent.parent / "fuzz"
DOCUMENT_SEPARATOR = "\n%%\n"
DOCUMENTED_ERRORS = (ValueError, TypeError, KeyError, RuntimeError, OverflowError)
REPRODUCER_SECONDS = 60

# A key pair made for these checks only (the pack harness signs with it too).
PRIVATE_KEY = ("-----BEGIN PRIVATE KEY-----\n"
               "MC4CAQAwBQYDK2VwBCIEII1mn/I1YC/v5sIS/y+b1zew4LJ2fFsEjB/FHA7C8OL7\n"
               "-----END PRIVATE KEY-----\n")
PUBLIC_KEY = ("-----BEGIN PUBLIC KEY-----\n"
              "MCowBQYDK2VwAyEAfq4H5VKF38LJnfTgma0t/r2BikjyFu5z6gdOrCVJxqY=\n"
              "-----END PUBLIC KEY-----\n")
SAMPLE_PACK = json.dumps({
    "schema_version": "0.3", "pack_id": "acme/sales/1.0.0", "org_id": "acme", "domain_id": "sales",
    "pack_version": "1.0.0", "meaning_version": "1.0.0", "meaning_fingerprint": "", "source_graph_hash": "",
    "build_config_hash": "", "review_manifest_hash": "", "created_at": "",
    "generator": {"name": "kiv-core", "version": "0.3"},
    "trust": {"approval_state": "candidate", "signature_state": "unsigned"},
    "concepts": [], "relations": [], "metrics": [], "dimensions": [], "units": [], "aliases": [],
    "mapping_rules": [], "compatibility": {"glimmerwold_min_version": "0.1.0", "replaces_pack_ids": []},
})


def attempt(call, *args):
    """The call's result, or None when it raised one of the documented exceptions."""
    try:
        return call(*args)
    except DOCUMENTED_ERRORS:
        return None


def replay_source(text):
    attempt(Graph.parse, text)
    attempt(Graph.parse_to_ast_json, text)


def replay_format(text):
    formatted = attempt(format_source, text)
    if formatted is None:
        return
    assert format_source(formatted) == formatted, "formatting the formatted text changed it"
    assert check_format(formatted) is True
    attempt(format_source, text, 2, True, False, False)


def policy_around(expression_text):
    return ('{"id": "6ba7b810-9dad-11d1-80b4-00c04fd430c8", "name": "p", "namespace": "default", '
            '"version": [1, 0, 0], "expression": ' + expression_text +
            ', "modality": "Obligation", "kind": "Constraint", "priority": 0, "tags": []}')


def replay_policy(text):
    graph = Graph()
    for three_valued in (True, False):
        graph.set_evaluation_mode(three_valued)
        attempt(graph.evaluate_policy, text)
    attempt(graph.add_policy, text)


def replay_expression(text):
    replay_policy(policy_around(text))


def replay_calm(text):
    graph = attempt(Graph.import_calm, text)
    if graph is None:
        return
    exported = graph.export_calm()
    Graph.import_calm(exported).export_calm()
    attempt(graph.export_protobuf, "fuzz.v1")


def replay_one_pack(text):
    pack = attempt(SemanticPack.from_json, text)
    attempt(SemanticValidationResult.from_json, text)
    content_hash = attempt(compute_pack_hash, text)
    attempt(validate_semantic_pack, text)
    signed = attempt(sign_pack, text, PRIVATE_KEY)
    assert (pack is None) == (content_hash is None) == (signed is None)
    if signed is not None:
        assert verify_pack_signature(signed, PUBLIC_KEY) is True
        assert compute_pack_hash(signed) == content_hash
        assert pack.to_json() == SemanticPack.from_json(pack.to_json()).to_json()


def replay_pack(text):
    documents = text.split(DOCUMENT_SEPARATOR)
    if len(documents) == 1:
        replay_one_pack(text)
    elif len(documents) == 2:
        for document in documents:
            replay_one_pack(document)
        attempt(diff_packs, documents[0], documents[1])
        attempt(diff_packs, documents[1], documents[0])
    elif len(documents) == 3:
        pack, source, options = documents
        attempt(validate_graph_with_pack, pack, source, options)
        attempt(resolve_concept, source, pack, options)


def replay_pack_build(text):
    built = attempt(build_semantic_pack, text)
    if built is not None:
        pack_json, findings = built  # a rejected build has no pack, only findings
        if pack_json:
            assert SemanticPack.from_json(pack_json).to_json() == pack_json
        else:
            assert findings
        assert all(isinstance(json.loads(finding), dict) for finding in findings)


def replay_authority(text):
    documents = text.split(DOCUMENT_SEPARATOR)
    if len(documents) == 1:
        environment = attempt(AuthorityEnvironment, text)
        if environment is not None:
            attempt(environment.validate)
    elif len(documents) in (2, 3):
        result = attempt(evaluate_authority, *documents)
        if result is not None:
            trace_json, decision_json = result
            json.loads(trace_json)
            json.loads(decision_json)


def replay_registry(text):
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, ".kiv-registry.toml")
        with open(path, "w", encoding="utf-8", errors="surrogateescape") as file:
            file.write(text)
        registry = attempt(NamespaceRegistry.from_file, path)
        if registry is not None:
            os.makedirs(os.path.join(root, "domain", "core"))
            open(os.path.join(root, "domain", "core", "a.kiv"), "w").close()
            attempt(registry.namespace_for, "domain/core/a.kiv", False)
            attempt(registry.resolve_files, False)


def replay_keys(text):
    signed = attempt(sign_pack, SAMPLE_PACK, text)
    assert attempt(verify_pack_signature, SAMPLE_PACK, text) is not True
    if signed is not None:
        assert verify_pack_signature(signed, text) is False, "a private key verifies as a public key"


REPLAYS = {
    "fuzz_parse": replay_source,
    "fuzz_format": replay_format,
    "fuzz_policy_json": replay_policy,
    "fuzz_expression_json": replay_expression,
    "fuzz_calm_import": replay_calm,
    "fuzz_pack_json": replay_pack,
    "fuzz_pack_build": replay_pack_build,
    "fuzz_authority": replay_authority,
    "fuzz_registry_toml": replay_registry,
    "fuzz_keys": replay_keys,
}


def replay(target, path):
    # Bytes that are not UTF-8 arrive as lone surrogates, which every reader refuses
    # with a documented exception.
    REPLAYS[target](Path(path).read_bytes().decode("utf-8", errors="surrogateescape"))


def inputs(kind):
    """(target, path) of every input under fuzz/<kind>/<target>/."""
    found = []
    for target in sorted(REPLAYS):
        directory = FUZZ_DIR / kind / target
        if directory.is_dir():
            found += [(target, path) for path in sorted(directory.iterdir()) if path.is_file()]
    return found


def open_faults():
    """Reproducer (as "<target>/<file>") -> the fault it shows, for faults not fixed yet."""
    listing = FUZZ_DIR / "regressions" / "open.txt"
    faults = {}
    if listing.is_file():
        for line in listing.read_text().splitlines():
            if line.strip() and not line.startswith("#"):
                name, _, reason = line.partition(" ")
                faults[name] = reason.strip()
    return faults


def test_every_target_has_seeds_and_every_input_directory_a_target():
    for kind in ("corpus", "regressions"):
        directories = {path.name for path in (FUZZ_DIR / kind).iterdir() if path.is_dir()}
        assert directories <= set(REPLAYS), directories - set(REPLAYS)
    assert {target for target, _ in inputs("corpus")} == set(REPLAYS)
    listed = set(open_faults())
    kept = {f"{target}/{path.name}" for target, path in inputs("regressions")}
    assert listed <= kept, listed - kept


@pytest.mark.parametrize("target, path", [
    pytest.param(target, path, id=f"{target}/{path.name}") for target, path in inputs("corpus")])
def test_seed_gives_a_result_or_a_documented_error(target, path):
    replay(target, path)


def reproducer_params():
    faults = open_faults()
    params = []
    for target, path in inputs("regressions"):
        name = f"{target}/{path.name}"
        marks = [pytest.mark.xfail(reason=faults[name], strict=False)] if name in faults else []
        params.append(pytest.param(target, path, id=name, marks=marks))
    return params


def child_environment():
    # The child imports the module this process imported, wherever it was found.
    return {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}


@pytest.mark.parametrize("target, path", reproducer_params())
def test_reproducer_gives_a_result_or_a_documented_error(target, path):
    try:
        run = subprocess.run([sys.executable, __file__, target, str(path)], capture_output=True, text=True,
                             timeout=REPRODUCER_SECONDS, env=child_environment())
    except subprocess.TimeoutExpired:
        pytest.fail(f"no answer within {REPRODUCER_SECONDS} s")
    if run.returncode < 0:
        pytest.fail(f"crashed with {signal.Signals(-run.returncode).name}:\n{run.stderr[-4000:]}")
    assert run.returncode == 0, run.stderr[-4000:]


if __name__ == "__main__":
    replay(sys.argv[1], sys.argv[2])
