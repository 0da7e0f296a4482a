"""The JSON Schemas of src/kiv_dsl/schemas against the module itself.

Outputs: what the module writes (syntax trees, CALM documents, packs, findings, results,
diffs, resolutions, decisions and traces, for the example model and small fixtures) must
validate against the schema of its format.

Inputs: the module is the oracle. Every JSON document the rest of the test suite builds
(collected by running the library suites once with json.dumps and the module's functions
recorded), and every seed of the fuzz corpora, is offered to each reader: whatever a reader
accepts, the schema of its format must accept; whatever it refuses while reading, the schema
must refuse too, except for what JSON Schema cannot say (a key given twice, 1.0 where an
integer is required, nesting deeper than the reader's limit, decimals beyond 96 bits).
"""

from __future__ import annotations

import datetime
import functools
import itertools
import importlib.util
import json
import math
import os
import re
import subprocess
import sys
import tomllib
import uuid
from pathlib import Path

import pytest
import referencing
from jsonschema import Draft202012Validator
from jsonschema.exceptions import best_match
from referencing.jsonschema import DRAFT202012

import kiv_dsl
from kiv_dsl import AuthorityEnvironment, Graph, NamespaceRegistry, SemanticPack, SemanticValidationResult

ROOT = Path(__file__).resolve().parents[1]


@pytest.fixture(autouse=True)
def deep_enough_for_the_validator():
    # The validator recurses about ten Python frames per level of a document; the readers
    # take 128 levels of nesting.
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(max(limit, 20_000))
    yield
    sys.setrecursionlimit(limit)
SCHEMA_DIR = ROOT / "src" / "kiv_dsl" / "schemas"
EXAMPLE = ROOT / "examples" / "logistics.kiv"
FUZZ = ROOT / "fuzz" / "corpus"


# ---- the schemas -----------------------------------------------------------------------

def _load_schemas() -> dict[str, dict]:
    return {path.name: json.loads(path.read_text(encoding="utf-8")) for path in sorted(SCHEMA_DIR.glob("*.json"))}


SCHEMAS = _load_schemas()
REGISTRY = referencing.Registry().with_resources(
    (schema["$id"], DRAFT202012.create_resource(schema)) for schema in SCHEMAS.values())


@functools.cache
def validator(name: str) -> Draft202012Validator:
    return Draft202012Validator(SCHEMAS[name], registry=REGISTRY)


def problems(name: str, document) -> list[str]:
    return [f"{'/'.join(map(str, error.absolute_path))}: {error.message[:300]}"
            for error in itertools.islice(validator(name).iter_errors(document), 5)]


def assert_valid(name: str, document) -> None:
    found = problems(name, document)
    assert not found, f"{name}: " + "; ".join(found[:5])


def test_every_schema_is_a_valid_draft_2020_12_schema_with_id_title_and_description():
    assert len(SCHEMAS) >= 18
    for name, schema in SCHEMAS.items():
        Draft202012Validator.check_schema(schema)
        assert schema["$schema"] == "https://json-schema.org/draft/2020-12/schema"
        assert schema["$id"].endswith("/" + name)
        assert schema["title"] and len(schema["description"]) > 40, name


def test_schema_files_are_what_the_generator_writes():
    spec = importlib.util.spec_from_file_location("build_schemas", ROOT / "docs" / "_scripts" / "build_schemas.py")
    generator = importlib.util.module_from_spec(spec)
    sys.modules[spec.name] = generator
    try:
        spec.loader.exec_module(generator)
    finally:
        del sys.modules[spec.name]
    expected = generator.written()
    on_disk = {path.name: path.read_text(encoding="utf-8") for path in SCHEMA_DIR.glob("*.json")}
    assert on_disk == expected, "run python docs/_scripts/build_schemas.py"


def test_every_reference_between_schemas_resolves():
    def refs(value):
        if isinstance(value, dict):
            if "$ref" in value:
                yield value["$ref"]
            for item in value.values():
                yield from refs(item)
        elif isinstance(value, list):
            for item in value:
                yield from refs(item)

    for schema in SCHEMAS.values():
        resolver = REGISTRY.resolver(base_uri=schema["$id"])
        for target in refs(schema):
            resolver.lookup(target)


# ---- fixtures shared by the oracles and the output checks ------------------------------

ZERO_REF = {"uri": "", "start_byte": 0, "end_byte": 0, "start_line": 0, "start_col": 0, "end_line": 0,
            "end_col": 0}


def concept(concept_id, name, status="active", owner="owner", text="A definition."):
    return {"id": concept_id, "canonical_name": name, "kind": "entity", "status": status,
            "definition": {"text": text, "definition_hash": "", "decision_ref": ""}, "owner": owner}


def build_input(**changes):
    source = {
        "org_id": "acme", "domain_id": "logistics", "pack_version": "1.0.0", "meaning_version": "1.0.0",
        "approval": "candidate",
        "concepts": [concept("depot", "Depot"), concept("store", "Store", owner=""),
                     concept("pallet", "Pallet", status="deprecated"), concept("depot", "Depot again")],
        "relations": [{"id": "r1", "predicate": "supplies", "subject_id": "depot", "object_id": "nowhere",
                       "cardinality": "1..*"}],
        "metrics": [{"id": "m1", "name": "Throughput", "dimension_id": "count", "unit_id": "kg"}],
        "dimensions": [{"id": "mass", "name": "Mass"}],
        "units": [{"id": "kg", "symbol": "kg", "dimension_id": "mass"}],
        "aliases": [
            {"alias": "Warehouse", "normalized_alias": "", "target_concept_id": "depot", "status": "approved",
             "confidence": "0.9", "decision_ref": "D-1", "source_ref": ZERO_REF},
            {"alias": "Shop", "normalized_alias": "Shop", "target_concept_id": "store", "status": "ambiguous",
             "decision_ref": "", "source_ref": ZERO_REF},
            {"alias": "Shop", "normalized_alias": "Shop", "target_concept_id": "depot", "status": "ambiguous",
             "decision_ref": "", "source_ref": ZERO_REF},
            {"alias": "Ghost", "normalized_alias": "", "target_concept_id": "ghost", "status": "approved",
             "decision_ref": "", "source_ref": ZERO_REF}],
        "mapping_rules": [{"id": "mr1", "source_term": "DC", "target_concept_id": "depot", "decision_ref": ""}],
        "review_records": [],
        "allow_first_approved_version": False,
        "source_graph_hash": "sha256:" + "0" * 64,
    }
    source.update(changes)
    return source


@functools.cache
def built_pack() -> str:
    pack, _ = kiv_dsl.build_semantic_pack(json.dumps(build_input(
        concepts=[concept("depot", "Depot"), concept("store", "Store")], relations=[], metrics=[],
        aliases=[], mapping_rules=[])))
    return pack


def authority_config(**changes):
    config = {
        "resolver_semantics_version": "1",
        "specificity_profile": {"id": "profile", "dimensions": ["actor", "resource"], "scoring_rules": {"actor": 1},
                                "hash": "profile-hash"},
        "unknown_handling": {"permission": {"default": "not_applicable"}, "prohibition": {"default": "deny"},
                             "obligation": {"default": "escalate"}, "override_": {"default": "reject"}},
        "fact_sources": [
            {"id": "hr", "source_class": "system_of_record", "allowed_paths": ["employee.", "actor.role"],
             "max_response_latency_ms": 50, "owner": "people-team"},
            {"id": "badge", "source_class": "runtime_observed", "allowed_paths": ["location"],
             "evidence_required": True, "max_response_latency_ms": 10}],
        "fact_transforms": [
            {"id": "seniority", "version": "1", "hash": "t-hash", "inputs": [
                {"fact_path": "employee.level", "source_classes": ["system_of_record"]}],
             "output": {"fact_path": "employee.senior"},
             "purity": {"side_effects": False, "global_state_access": False}, "determinism_tests": ["t1"]}],
        "authority_packs": [{
            "id": "finance", "version": "1.0.0", "semantics_version": "1", "required_specificity_profile": "profile",
            "hash": "pack-hash", "owner": "finance-team",
            "policies": [
                {"policy_id": "clerks-may-approve", "modality": "Permission", "priority": 1,
                 "applies_to": {"action": "approve", "resource.type": "invoice"},
                 "requires_fact": [{"fact_path": "employee.level", "allowed_source_classes": ["system_of_record"],
                                    "max_age": [3600, 0]}],
                 "semantics_version": "1"},
                {"policy_id": "no-self-approval", "modality": "Prohibition", "priority": 5,
                 "applies_to": {"action": "approve"}, "when": {"invoice.self_submitted": True},
                 "semantics_version": "1", "description": "Nobody approves their own invoice."},
                {"policy_id": "locked", "modality": "Prohibition", "priority": 5, "applies_to": {"action": "approve"},
                 "when": {"invoice.status": {"__neq": "open"}}, "semantics_version": "1"},
                {"policy_id": "cfo-override", "modality": "Override", "priority": 9,
                 "applies_to": {"action": "approve", "actor.role": "cfo"}, "semantics_version": "1",
                 "override_spec": {"permits": ["no-self-approval"]},
                 "obligation_spec": {"action": "notify-audit", "deadline": "P1D"}}]}],
        "strict_mode": False,
        "compatibility_lowering_version": "1",
        "resolver_version": "0.11.0",
    }
    config.update(changes)
    return config


def authority_request(**changes):
    request = {"request_id": "req-1", "actor": {"id": "u-7", "role": "clerk", "groups": ["finance"]},
               "operation": "approve", "resource": {"id": "inv-42", "type": "invoice", "owner": "u-7"},
               "context": {"invoice": {"self_submitted": False, "status": "open"}},
               "requested_at": "2025-06-01T10:00:00Z", "correlation_id": "c-1"}
    request.update(changes)
    return request


NOW = "2025-06-01T09:59:00Z"
FACTS = [
    {"path": "employee.level", "value": 3, "source_class": "system_of_record", "source_id": "hr",
     "observed_at": NOW, "expires_at": "2999-01-01T00:00:00Z"},
    {"path": "location", "value": "hq", "source_class": "runtime_observed", "source_id": "badge",
     "observed_at": NOW},
    {"path": "actor.role", "value": "cfo", "source_class": "caller_supplied", "source_id": "hr",
     "observed_at": NOW, "evidence_ref": "ticket-9", "confidence": 0.5},
    {"path": "mystery", "value": None, "source_class": "attested", "source_id": "nobody", "observed_at": NOW},
]


@functools.cache
def oracle_environment() -> AuthorityEnvironment:
    environment = AuthorityEnvironment(json.dumps(authority_config()))
    environment.validate()
    return environment


# ---- (a) outputs of the module ---------------------------------------------------------

def example_graph() -> Graph:
    return Graph.parse(EXAMPLE.read_text(encoding="utf-8"))


def parseable_sources():
    """The example model and every source seed of the parser's fuzz corpus that parses."""
    yield "examples/logistics.kiv", EXAMPLE.read_text(encoding="utf-8")
    for path in sorted((FUZZ / "fuzz_parse").iterdir()):
        try:
            text = path.read_bytes().decode("utf-8")
            Graph.parse_to_ast_json(text)
        except (UnicodeDecodeError, ValueError):
            continue
        yield path.name, text


def test_syntax_trees_of_the_example_and_of_every_parsing_corpus_seed():
    checked = 0
    for name, text in parseable_sources():
        document = json.loads(Graph.parse_to_ast_json(text))
        found = problems("ast.schema.json", document)
        assert not found, f"{name}: {found[:3]}"
        checked += 1
    assert checked > 100


def graphs():
    graph = example_graph()
    yield "example", graph
    yield "imported", Graph.import_calm(graph.export_calm())
    yield "empty", Graph()
    built = Graph()
    depot = kiv_dsl.Entity("Depot")
    depot.set_attribute("associations", [{"type": "uses", "target": "x"}, 5])
    built.add_entity(depot)
    yield "built", built


@pytest.mark.parametrize("name, graph", list(graphs()), ids=lambda v: v if isinstance(v, str) else "")
def test_calm_documents(name, graph):
    assert_valid("calm.schema.json", json.loads(graph.export_calm()))
    for release in ("1.0", "1.1", "1.2"):
        standard = json.loads(graph.export_calm_standard(release))
        assert_valid("calm-standard.schema.json", standard)
        assert standard["metadata"]["kiv:standard"] == release


def test_calm_standard_keys_of_a_model_with_every_collection():
    standard = json.loads(example_graph().export_calm_standard())
    for key in ("kiv:units", "kiv:dimensions", "kiv:resources", "kiv:roles", "kiv:relations",
                "kiv:entity_instances", "kiv:patterns", "kiv:policies", "kiv:metrics", "kiv:mappings",
                "kiv:projections", "kiv:concept_changes"):
        assert standard["metadata"][key], key
    schema_keys = SCHEMAS["calm-standard.schema.json"]["properties"]["metadata"]["properties"]
    written = {key for key in standard["metadata"] if key.startswith("kiv:")}
    assert written <= set(schema_keys)


def test_policies_read_back_from_a_model_are_policy_json():
    records = example_graph().policies()
    assert records
    for record in records:
        assert_valid("policy.schema.json", json.loads(record["policy_json"]))
        assert_valid("expression.schema.json", json.loads(record["policy_json"])["expression"])


def test_pack_outputs():
    pack_json, findings = kiv_dsl.build_semantic_pack(json.dumps(build_input()))
    pack = json.loads(pack_json)
    assert_valid("semantic-pack.schema.json", pack)
    assert {json.loads(f)["code"] for f in findings} >= {"duplicate_concept_id", "missing_owner", "unknown_concept",
                                                         "ambiguous_alias_group"}
    for finding in findings + kiv_dsl.validate_semantic_pack(pack_json):
        assert_valid("pack-diagnostic.schema.json", json.loads(finding))

    rejected, findings = kiv_dsl.build_semantic_pack(json.dumps(build_input(approval="approved")))
    assert rejected == "" and findings
    for finding in findings:
        assert_valid("pack-diagnostic.schema.json", json.loads(finding))

    for options in ({}, {"mode": "strict"}, {"mode": "off"}, {"require_signed_pack": True},
                    {"require_signed_pack": True, "allow_unsigned_test_fixtures": True}):
        result = kiv_dsl.validate_graph_with_pack(pack_json, "models/logistics.kiv", json.dumps(options))
        assert_valid("validation-result.schema.json", json.loads(result))

    for term in ("Depot", "  Depot ", "Warehouse", "Shop", "Pallet", "DC", "depot", "nothing"):
        assert_valid("resolution-result.schema.json", json.loads(kiv_dsl.resolve_concept(term, pack_json, "{}")))

    changed = json.loads(built_pack())
    changed["concepts"][0]["status"] = "deprecated"
    changed["concepts"][1]["definition"]["definition_hash"] = "sha256:changed"
    changed["meaning_fingerprint"] = "sha256:other"
    for old, new in ((pack_json, built_pack()), (built_pack(), json.dumps(changed)), (pack_json, pack_json)):
        assert_valid("pack-diff.schema.json", json.loads(kiv_dsl.diff_packs(old, new)))


def test_signed_pack():
    from cryptography.hazmat.primitives import serialization
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

    key = Ed25519PrivateKey.generate().private_bytes(
        serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()).decode()
    signed = json.loads(kiv_dsl.sign_pack(built_pack(), key))
    assert signed["trust"]["signature_alg"] == "ed25519"
    assert_valid("semantic-pack.schema.json", signed)


def test_authority_decisions_and_traces():
    environment = oracle_environment()
    requests = [
        (authority_request(), FACTS),
        (authority_request(context={"invoice": {"self_submitted": True, "status": "open"}}), FACTS[:1]),
        (authority_request(actor={"id": "boss", "role": "cfo"}), []),
        (authority_request(operation="read"), []),
        (authority_request(context={"invoice": {"status": "locked"}}), FACTS),
        (authority_request(context=None), []),
    ]
    decisions = set()
    for request, facts in requests:
        trace, decision = environment.evaluate(json.dumps(request), json.dumps(facts))
        assert_valid("authority-trace.schema.json", json.loads(trace))
        assert_valid("authority-decision.schema.json", json.loads(decision))
        decisions.add(json.loads(decision)["final_decision"])
    assert len(decisions) >= 3
    trace, decision = kiv_dsl.evaluate_authority(json.dumps(authority_config()), json.dumps(authority_request()))
    assert_valid("authority-trace.schema.json", json.loads(trace))


# ---- (b) inputs: the module decides, the schema must agree -----------------------------

READ = "read"            # the reader accepts the document
REFUSED = "refused"      # the reader refuses it
LATER = "later"          # read, but refused by a check after reading (no claim either way)


def _refusal(call, prefixes) -> str:
    try:
        call()
    except ValueError as error:
        return REFUSED if str(error).startswith(prefixes) else LATER
    return READ


def policy_oracle(text):
    return _refusal(lambda: Graph().add_policy(text), ("Invalid Policy JSON",))


def expression_oracle(text):
    document = json.loads(text)
    policy = {"id": str(uuid.uuid4()), "name": "p", "namespace": "default",
              "version": {"major": 1, "minor": 0, "patch": 0}, "expression": document, "modality": "Obligation",
              "kind": "Constraint", "priority": 0, "tags": []}
    try:
        return policy_oracle(json.dumps(policy))
    except RecursionError:
        return LATER


def config_oracle(text):
    def build():
        environment = AuthorityEnvironment(text)
        environment.validate()
    try:
        build()
    except ValueError as error:
        message = str(error)
        if message.startswith("Invalid config JSON") or "Failed to parse pack" in message:
            return REFUSED
        return LATER
    return READ


def calm_oracle(text):
    return _refusal(lambda: Graph.import_calm(text), ("Import error: Failed to parse CALM model",
                                                      "Invalid JSON", "Import error: Invalid JSON"))


def calm_standard_oracle(text):
    try:
        Graph.import_calm_architecture(text)
    except ValueError:
        return LATER
    return READ


ORACLES = {
    "policy.schema.json": policy_oracle,
    "expression.schema.json": expression_oracle,
    "semantic-pack.schema.json": lambda text: _refusal(lambda: SemanticPack.from_json(text), ("Invalid pack JSON",)),
    "pack-build-input.schema.json": lambda text: _refusal(lambda: kiv_dsl.build_semantic_pack(text),
                                                          ("Invalid build input JSON",)),
    "validation-options.schema.json": lambda text: _refusal(
        lambda: kiv_dsl.validate_graph_with_pack(built_pack(), "m.kiv", text), ("Invalid options JSON",)),
    "validation-result.schema.json": lambda text: _refusal(lambda: SemanticValidationResult.from_json(text),
                                                           ("Invalid result JSON",)),
    "authority-config.schema.json": config_oracle,
    "authority-request.schema.json": lambda text: _refusal(lambda: oracle_environment().evaluate(text, "[]"),
                                                           ("Invalid request JSON",)),
    "authority-facts.schema.json": lambda text: _refusal(
        lambda: oracle_environment().evaluate(json.dumps(authority_request()), text), ("Invalid facts JSON",)),
    "calm.schema.json": calm_oracle,
    "calm-standard.schema.json": calm_standard_oracle,
}

# Seeds of the fuzz corpora, by the format their harness reads.
CORPORA = {
    "fuzz_policy_json": ["policy.schema.json"],
    "fuzz_expression_json": ["expression.schema.json"],
    "fuzz_pack_json": ["semantic-pack.schema.json", "validation-result.schema.json"],
    "fuzz_pack_build": ["pack-build-input.schema.json"],
    "fuzz_calm_import": ["calm.schema.json", "calm-standard.schema.json"],
}

LIBRARY_SUITES = [
    "test_packs_build.py", "test_packs_diff.py", "test_packs_graph_validation.py", "test_packs_hash.py",
    "test_packs_lookup.py", "test_packs_records.py", "test_packs_signing.py", "test_packs_validation.py",
    "test_authority_decisions.py", "test_authority_interface.py", "test_policy_evaluation.py",
    "test_calm_export.py", "test_calm_import.py", "test_calm_standard.py", "test_registry.py",
]

# Runs the library suites with json.dumps, json.loads, the module's functions and the
# registry files the suites write recorded; prints nothing but pytest's own summary.
HARVEST = r"""
import json, pathlib, sys
import kiv_dsl
import pytest

out_path = sys.argv[1]
seen = set()
records = []

def keep(kind, text):
    if isinstance(text, str) and len(text) < 2_000_000 and (kind, text) not in seen and len(records) < 60_000:
        seen.add((kind, text))
        records.append([kind, text])

dumps, loads = json.dumps, json.loads
def recording_dumps(*args, **kwargs):
    text = dumps(*args, **kwargs)
    keep("dumps", text)
    return text
def recording_loads(text, *args, **kwargs):
    keep("loads", text)
    return loads(text, *args, **kwargs)
json.dumps, json.loads = recording_dumps, recording_loads

def wrap(name):
    function = getattr(kiv_dsl, name)
    def recorded(*args, **kwargs):
        for value in list(args) + list(kwargs.values()):
            keep("argument", value)
        result = function(*args, **kwargs)
        for value in (result if isinstance(result, tuple) else (result,)):
            if isinstance(value, list):
                for item in value:
                    keep("result", item)
            else:
                keep("result", value)
        return result
    setattr(kiv_dsl, name, recorded)

for name in ["build_semantic_pack", "validate_semantic_pack", "validate_graph_with_pack", "sign_pack",
             "verify_pack_signature", "diff_packs", "compute_pack_hash", "resolve_concept", "evaluate_authority"]:
    wrap(name)

write_text = pathlib.Path.write_text
def recording_write_text(self, data, *args, **kwargs):
    if self.name == ".kiv-registry.toml":
        keep("registry", data)
    return write_text(self, data, *args, **kwargs)
pathlib.Path.write_text = recording_write_text

status = pytest.main(["-q", "-p", "no:cacheprovider", "--no-header", "-W", "ignore"] + sys.argv[2:])
json.dumps, json.loads = dumps, loads
pathlib.Path(out_path).write_text(dumps(records), encoding="utf-8")
"""


@pytest.fixture(scope="module")
def harvested(tmp_path_factory) -> list[tuple[str, str]]:
    """The JSON texts (and registry files) the library suites build and read."""
    out = tmp_path_factory.mktemp("harvest") / "records.json"
    suites = [str(ROOT / "tests" / name) for name in LIBRARY_SUITES]
    environment = dict(os.environ)
    # The recorded wrappers change what some surface tests see; their outcome does not matter here.
    subprocess.run([sys.executable, "-c", HARVEST, str(out), "--continue-on-collection-errors",
                    "-o", "addopts=", *suites],
                   cwd=ROOT, env=environment, capture_output=True, text=True, timeout=900)
    assert out.exists(), "the library suites could not be run"
    return [tuple(record) for record in json.loads(out.read_text(encoding="utf-8"))]


def json_documents(harvest):
    seen = set()
    for _kind, text in harvest:
        if text in seen:
            continue
        seen.add(text)
        try:
            yield text, json.loads(text)
        except (ValueError, RecursionError):
            continue


def corpus_documents(corpus):
    for path in sorted((FUZZ / corpus).iterdir()):
        try:
            text = path.read_bytes().decode("utf-8")
            yield text, json.loads(text)
        except (UnicodeDecodeError, ValueError, RecursionError):
            continue


TIME_SHAPE = re.compile(SCHEMAS["authority-request.schema.json"]["$defs"]["Timestamp"]["pattern"])


def impossible_time(text: str) -> bool:
    """A timestamp of the right shape that names no instant (30 February, year 0 in UTC)."""
    if not TIME_SHAPE.match(text):
        return False
    try:
        moment = datetime.datetime.fromisoformat(text.upper().replace("Z", "+00:00").replace(" ", "T"))
        moment.astimezone(datetime.timezone.utc)
    except (ValueError, OverflowError):
        return True
    return False


NEGATIVE_ZERO = re.compile(r"[:\[,]\s*-0\s*[,\]}]")


def beyond_json_schema(text: str, document) -> bool:
    """What a reader refuses for reasons JSON Schema cannot express."""
    def walk(value, depth):
        if depth > 120:
            return True
        if isinstance(value, float) and (not math.isfinite(value) or value.is_integer()):
            return True
        if isinstance(value, str) and (impossible_time(value) or any(0xD800 <= ord(c) <= 0xDFFF for c in value)):
            return True
        if isinstance(value, int) and not isinstance(value, bool) and abs(value) > 2 ** 63:
            return True
        if isinstance(value, str) and any(ch.isdigit() for ch in value) and len(value) > 28:
            return True  # a decimal text past 96 bits of mantissa
        if isinstance(value, dict):
            return any(walk(key, depth) or walk(item, depth + 1) for key, item in value.items())
        if isinstance(value, list):
            return any(walk(item, depth + 1) for item in value)
        return False

    def duplicate_keys(pairs):
        keys = [key for key, _ in pairs]
        if len(keys) != len(set(keys)):
            raise KeyError
        return dict(pairs)

    if NEGATIVE_ZERO.search(text):
        return True
    try:
        json.loads(text, object_pairs_hook=duplicate_keys)
    except KeyError:
        return True
    except (ValueError, RecursionError):
        return True
    try:
        return walk(document, 0)
    except RecursionError:
        return True


# Documents of many megabytes test the readers' limits, not their formats; and a schema
# validator reports every failing element of a huge array, which takes gigabytes.
MAX_DOCUMENT = 100_000


def disagreements(name, documents):
    oracle = ORACLES[name]
    accepted_but_invalid, refused_but_valid, read = [], [], 0
    for text, document in documents:
        if len(text) > MAX_DOCUMENT:
            continue
        try:
            verdict = oracle(text)
        except RecursionError:
            continue
        try:
            valid = validator(name).is_valid(document)
        except RecursionError:
            continue
        if verdict == READ:
            read += 1
            if not valid:
                accepted_but_invalid.append((text[:400], problems(name, document)[:3]))
        elif verdict == REFUSED and valid and not beyond_json_schema(text, document):
            refused_but_valid.append(text if os.environ.get("KIV_SCHEMA_DEBUG") else text[:400])
    return read, accepted_but_invalid, refused_but_valid


def expressions_of(documents):
    """The expressions inside the policy documents."""
    for _text, document in documents:
        if isinstance(document, dict) and "expression" in document and "modality" in document:
            try:
                yield json.dumps(document["expression"]), document["expression"]
            except (ValueError, RecursionError):
                continue


@pytest.mark.parametrize("name", sorted(ORACLES))
def test_documents_of_the_test_suite_agree_with_the_readers(name, harvested):
    documents = json_documents(harvested)
    if name == "expression.schema.json":
        documents = expressions_of(documents)
    read, accepted_but_invalid, refused_but_valid = disagreements(name, documents)
    assert not accepted_but_invalid, f"read by the module, refused by {name}: {accepted_but_invalid[:3]}"
    assert not refused_but_valid, f"refused by the module, accepted by {name}: {refused_but_valid[:3]}"
    assert read > 0


@pytest.mark.parametrize("corpus, name", [(c, n) for c, names in CORPORA.items() for n in names])
def test_fuzz_seeds_agree_with_the_readers(corpus, name):
    read, accepted_but_invalid, refused_but_valid = disagreements(name, corpus_documents(corpus))
    assert not accepted_but_invalid, f"read by the module, refused by {name}: {accepted_but_invalid[:3]}"
    assert not refused_but_valid, f"refused by the module, accepted by {name}: {refused_but_valid[:3]}"


def authority_corpus():
    """The authority fuzz seeds: a configuration, a request and facts separated by %% lines."""
    for path in sorted((FUZZ / "fuzz_authority").iterdir()):
        try:
            text = path.read_bytes().decode("utf-8")
        except UnicodeDecodeError:
            continue
        parts = [part.strip("\n") for part in text.split("\n%%\n")]
        yield parts


@pytest.mark.parametrize("position, name", [(0, "authority-config.schema.json"),
                                            (1, "authority-request.schema.json"),
                                            (2, "authority-facts.schema.json")])
def test_authority_fuzz_seeds_agree_with_the_readers(position, name):
    documents = []
    for parts in authority_corpus():
        if len(parts) > position:
            try:
                documents.append((parts[position], json.loads(parts[position])))
            except (ValueError, RecursionError):
                pass
    read, accepted_but_invalid, refused_but_valid = disagreements(name, documents)
    assert not accepted_but_invalid, f"read by the module, refused by {name}: {accepted_but_invalid[:3]}"
    assert not refused_but_valid, f"refused by the module, accepted by {name}: {refused_but_valid[:3]}"


# ---- outputs the suites read -------------------------------------------------------------

def output_format(document) -> str | None:
    """The format of a document the module wrote, told by its keys."""
    if not isinstance(document, dict):
        return None
    keys = set(document)
    if {"ir_hash", "fact_envelopes", "conflict_resolution_steps"} <= keys:
        return "authority-trace.schema.json"
    if {"decision_id", "final_decision", "trace_ref"} <= keys:
        return "authority-decision.schema.json"
    if {"old_pack_id", "new_pack_id", "entries", "summary"} <= keys:
        return "pack-diff.schema.json"
    if {"resolved_concept_id", "semantic_truth", "suggestions", "diagnostic_code"} <= keys:
        return "resolution-result.schema.json"
    if {"code", "semantic_truth", "recoverability_hint"} <= keys:
        return "pack-diagnostic.schema.json"
    if {"status", "pack_set_ref", "input_hash"} <= keys:
        return "validation-result.schema.json"
    if {"metadata", "declarations"} == keys:
        return "ast.schema.json"
    return None


def test_outputs_the_suites_read_validate(harvested):
    checked = {}
    for kind, text in harvested:
        if kind not in ("loads", "result"):
            continue
        try:
            document = json.loads(text)
        except (ValueError, RecursionError):
            continue
        name = output_format(document)
        if name is None:
            continue
        found = problems(name, document)
        assert not found, f"{name}: {text[:300]}: {found[:3]}"
        checked[name] = checked.get(name, 0) + 1
    assert len(checked) >= 6, checked


# ---- the registry file ---------------------------------------------------------------------

def registry_texts(harvest):
    for kind, text in harvest:
        if kind == "registry":
            yield text
    for path in sorted((FUZZ / "fuzz_registry_toml").iterdir()):
        try:
            yield path.read_bytes().decode("utf-8")
        except UnicodeDecodeError:
            continue


def registry_verdict(tmp_path, text) -> str:
    path = tmp_path / ".kiv-registry.toml"
    path.write_text(text, encoding="utf-8")
    try:
        NamespaceRegistry.from_file(str(path))
    except RuntimeError as error:
        message = str(error)
        if message.startswith("Invalid pattern") or message.startswith("IO error"):
            return LATER
        return REFUSED
    return READ


def test_registry_files_agree_with_the_reader(harvested, tmp_path):
    read = 0
    for text in registry_texts(harvested):
        if len(text) > MAX_DOCUMENT:
            continue
        verdict = registry_verdict(tmp_path, text)
        try:
            document = tomllib.loads(text)
        except tomllib.TOMLDecodeError:
            assert verdict != READ, f"the module reads a file that is not TOML: {text[:200]!r}"
            continue
        valid = validator("registry.schema.json").is_valid(document)
        if verdict == READ:
            read += 1
            assert valid, f"{text[:300]!r}: {problems('registry.schema.json', document)[:3]}"
        elif verdict == REFUSED:
            assert not valid, f"refused by the module, accepted by the schema: {text[:300]!r}"
    assert read > 3


# ---- documents every schema must refuse ----------------------------------------------------

def policy_with(**changes):
    policy = {"id": str(uuid.uuid4()), "name": "p", "namespace": "default",
              "version": {"major": 1, "minor": 0, "patch": 0}, "expression": {"Literal": True},
              "modality": "Obligation", "kind": "Constraint", "priority": 0, "tags": []}
    policy.update(changes)
    return {key: value for key, value in policy.items() if value is not ...}


BAD = [
    ("policy.schema.json", policy_with(tags=...), "'tags' is a required property"),
    ("policy.schema.json", policy_with(modality="obligation"), "is not one of"),
    ("policy.schema.json", policy_with(priority=2 ** 31), "greater than the maximum"),
    ("policy.schema.json", policy_with(id="not-a-uuid"), "does not match"),
    ("policy.schema.json", policy_with(expression={"Binary": {"op": "And", "left": {"Literal": 1}}}),
     "'right' is a required property"),
    ("expression.schema.json", {"Literal": 1, "Variable": "x"}, "not valid under any"),
    ("expression.schema.json", "Literal", "not valid under any"),
    ("expression.schema.json", {"QuantityLiteral": {"value": ".5", "unit": "kg"}}, "does not match"),
    ("semantic-pack.schema.json", {"pack_id": "x"}, "not valid under any"),
    ("pack-build-input.schema.json", dict(build_input(), approval="Approved"), "is not one of"),
    ("validation-options.schema.json", {"mode": "loud"}, "is not one of"),
    ("validation-options.schema.json", {"require_signed_pack": "yes"}, "is not of type 'boolean'"),
    ("authority-config.schema.json", authority_config(unknown_handling={
        "permission": {"default": "allow"}, "prohibition": {"default": "deny"},
        "obligation": {"default": "deny"}, "override_": {"default": "deny"}}), "should not be valid"),
    ("authority-config.schema.json", authority_config(compatibility_lowering_version="   "), "does not match"),
    ("authority-request.schema.json", authority_request(resource={"owner": "u-7"}), "not valid under any"),
    ("authority-request.schema.json", authority_request(request_id=""), "should be non-empty"),
    ("authority-request.schema.json", authority_request(requested_at="2025-06-01 10:00"), "does not match"),
    ("authority-facts.schema.json", [dict(FACTS[0], source_class="System_Of_Record")], "is not one of"),
    ("authority-facts.schema.json", FACTS[0], "is not of type 'array'"),
    ("registry.schema.json", {"version": 2, "namespaces": [{"namespace": "a", "patterns": ["*"]}]}, "1 was expected"),
    ("registry.schema.json", {"version": 1, "namespaces": []}, "should be non-empty"),
    ("registry.schema.json", {"version": 1, "namespaces": [{"namespace": "a", "patterns": []}]},
     "should be non-empty"),
    ("calm.schema.json", {"metadata": {"kiv:exported": True, "kiv:version": "0.11.0"}, "nodes": []},
     "'relationships' is a required property"),
]


@pytest.mark.parametrize("name, document, word", BAD, ids=lambda v: v if isinstance(v, str) and v.endswith(".json") else None)
def test_known_bad_documents_are_refused(name, document, word):
    error = best_match(validator(name).iter_errors(document))
    assert error is not None, f"{name} accepts {document}"
    assert word in error.message, error.message
    if name in ORACLES:
        assert ORACLES[name](json.dumps(document)) != READ, "the module reads it: the case is not bad"
