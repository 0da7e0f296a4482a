"""Messages quote what they were given (a name, a number as written, a pattern, a JSON
value), but never more than its first 200 bytes: a 10 MB value gives a message of a few
hundred bytes, the same fixed text as for a short value around the value's first 200 bytes
(cut back to a whole UTF-8 character) and "..."."""

import json
import re
import uuid

import pytest

from kiv_dsl import (
    AuthorityEnvironment,
    Expression,
    Graph,
    NamespaceRegistry,
    SemanticPack,
    resolve_concept,
    validate_semantic_pack,
)
from policy_json import binary, cast, lit, qty, time, var

LONG_LENGTH = 10_000_000
MAX_MESSAGE_BYTES = 2_000


def echoed(text):
    """The form a message shows: at most 200 bytes, never half a character, then "..."."""
    data = text.encode()
    if len(data) <= 200:
        return text
    cut = 200
    while (data[cut] & 0xC0) == 0x80:
        cut -= 1
    return data[:cut].decode() + "..."


def without_positions_and_ids(message):
    # JSON readers give the column where the value ends, which moves with its length, and
    # ids derived from names change with the name.
    message = re.sub(r"column \d+", "column N", message)
    return re.sub(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}", "ID", message)


def message_of(call):
    try:
        result = call()
    except (ValueError, RuntimeError) as error:
        return str(error)
    assert isinstance(result, str), f"no error: {result!r}"[:300]
    return result


def assert_quoted_in_short(make, short, long, seen=lambda value: value):
    """`make(value)` gives the message for `value`; `seen(value)` is the text the message quotes."""
    short_message = make(short)
    assert seen(short) in short_message, short_message
    long_message = make(long)
    assert len(long_message.encode()) < MAX_MESSAGE_BYTES, long_message[:300]
    expected = short_message.replace(seen(short), echoed(seen(long)))
    assert without_positions_and_ids(long_message) == without_positions_and_ids(expected)
    assert seen(long)[:201] not in long_message


# ---- sources: parsing and lowering ----


def parse_message(source):
    return message_of(lambda: Graph.parse(source))


SOURCE_CASES = [
    pytest.param(lambda v: f'Entity "A"\nFlow "{v}" from "A" to "A"', id="undefined resource"),
    pytest.param(lambda v: f'Resource "Cash"\nFlow "Cash" from "{v}" to "A"', id="undefined entity"),
    pytest.param(lambda v: f'Entity "{v}"\nEntity "{v}"', id="duplicate entity"),
    pytest.param(lambda v: f'Role "{v}"\nRole "{v}"', id="duplicate role"),
    pytest.param(lambda v: f'Relation "r" subject: "{v}" predicate: "p" object: "O"', id="undefined role"),
    pytest.param(lambda v: f'Instance bob of "{v}"', id="instance of an undefined entity"),
    pytest.param(lambda v: f'Policy {v} as: true\nPolicy {v} as: true', id="duplicate policy"),
    pytest.param(lambda v: f'Instance i of "T" {{ {v}: 1, {v}: 2 }}', id="duplicate field"),
    pytest.param(lambda v: f'Metric "m" as: 1 @window 2 "{v}"', id="unknown duration unit"),
    pytest.param(lambda v: f'Metric "m" as: 1 @severity "{v}"', id="unknown severity"),
    pytest.param(lambda v: f'@profile "{v}"', id="unknown profile"),
    pytest.param(lambda v: f'@version "{v}"\nPolicy p as: true', id="bad policy version"),
]


@pytest.mark.parametrize("source", SOURCE_CASES)
def test_names_in_source_errors(source):
    assert_quoted_in_short(lambda value: parse_message(source(value)), "xValue", "x" * LONG_LENGTH)


def test_a_cut_never_splits_a_character():
    # Byte 200 is the second byte of an "é": the character is left out whole.
    make = lambda value: parse_message(f'Entity "A"\nFlow "{value}" from "A" to "A"')
    long = "a" + "é" * (LONG_LENGTH // 2)
    assert_quoted_in_short(make, "aé", long)
    assert "a" + "é" * 99 + "... at 0:0" in make(long)


NUMBER_CASES = [
    pytest.param(lambda v: f'Entity "A"\nResource "Cash"\nFlow "Cash" from "A" to "A" quantity {v}', None,
                 id="decimal out of range"),
    pytest.param(lambda v: f'Entity "A" v{v}.0.0', lambda v: v + ".0.0", id="version part out of range"),
    pytest.param(lambda v: f'Policy p per Constraint Obligation priority {v} as: true', None,
                 id="priority out of range"),
]


@pytest.mark.parametrize("source, seen", NUMBER_CASES)
def test_numbers_as_written_in_source_errors(source, seen):
    assert_quoted_in_short(lambda value: parse_message(source(value)), "9" * 40, "9" * LONG_LENGTH,
                           seen or (lambda value: value))


@pytest.mark.parametrize("source, seen", [
    # The regex library's own text quotes the pattern from the failing group on.
    (lambda v: f'Pattern "bad" matches "({v}"', lambda v: "missing ): (" + v),
    # A string literal that does not decode is quoted as written, quotes included.
    (lambda v: f'Entity "{v}\\u{{41}}"', lambda v: f'"{v}\\u{{41}}"'),
])
def test_source_text_in_messages(source, seen):
    assert_quoted_in_short(lambda value: parse_message(source(value)), "abc", "x" * LONG_LENGTH, seen)


# ---- policies: JSON input and evaluation ----


def policy_json(expression, **changes):
    record = {"id": str(uuid.uuid4()), "name": "p", "namespace": "default",
              "version": {"major": 1, "minor": 0, "patch": 0}, "expression": expression,
              "modality": "Obligation", "kind": "Constraint", "priority": 0, "tags": []}
    record.update(changes)
    return json.dumps(record)


def evaluation_message(policy, three_valued=False):
    graph = Graph()
    graph.set_evaluation_mode(three_valued)
    return message_of(lambda: graph.evaluate_policy(policy))


def violation_message(policy):
    return Graph().evaluate_policy(policy).violations[0].message


def compact(value):
    return json.dumps(value, separators=(",", ":"))


POLICY_CASES = [
    pytest.param(lambda v: message_of(lambda: Graph().add_policy(policy_json({v: 1}))), None,
                 id="unknown expression variant"),
    pytest.param(lambda v: message_of(lambda: Graph().add_policy(policy_json(lit(True), modality=v))), None,
                 id="unknown modality"),
    pytest.param(lambda v: message_of(lambda: Graph().add_policy(policy_json(lit(True), priority=v))), None,
                 id="string where a number belongs"),
    pytest.param(lambda v: evaluation_message(policy_json(lit(v))), json.dumps, id="literal that is no boolean"),
    pytest.param(lambda v: evaluation_message(policy_json(lit([v, 1]))), lambda v: compact([v, 1]),
                 id="array literal that is no boolean"),
    pytest.param(lambda v: evaluation_message(policy_json(binary("Before", time(v), time("2024-01-01T00:00:00Z")))),
                 None, id="timestamp that does not parse"),
    pytest.param(lambda v: evaluation_message(policy_json(cast(qty("1", "kg"), v))), None, id="unknown unit"),
    pytest.param(lambda v: evaluation_message(policy_json(var(v))), None, id="unexpanded variable"),
    pytest.param(lambda v: evaluation_message(policy_json({"Quantifier": {
        "quantifier": "ForAll", "variable": "x", "collection": var(v), "condition": lit(True)}})), None,
                 id="unknown collection"),
    pytest.param(lambda v: violation_message(policy_json(lit(False), name=v)), None, id="violation"),
    pytest.param(lambda v: message_of(lambda: Graph.parse("Policy p as: true").evaluate_policies(v)), None,
                 id="no policy of that name"),
]


@pytest.mark.parametrize("make, seen", POLICY_CASES)
def test_values_in_policy_messages(make, seen):
    assert_quoted_in_short(make, "xValue", "x" * LONG_LENGTH, seen or (lambda value: value))


# ---- CALM import ----

CALM_METADATA = {"kiv:exported": True, "kiv:version": "0.11.0"}
CALM_ENDS = [{"unique-id": "a", "node-type": "actor", "name": "A"},
             {"unique-id": "r", "node-type": "resource", "name": "R"}]


def import_message(nodes=(), relationships=()):
    document = {"metadata": CALM_METADATA, "nodes": list(nodes), "relationships": list(relationships)}
    return message_of(lambda: Graph.import_calm(json.dumps(document)))


def flow(source="a", quantity="1"):
    return {"unique-id": "f", "relationship-type": {"flow": {"resource": "r", "quantity": quantity}},
            "parties": {"source": source, "destination": "a"}}


CALM_CASES = [
    pytest.param(lambda v: import_message(CALM_ENDS, [flow(source=v)]), None, id="unknown source id"),
    pytest.param(lambda v: import_message(CALM_ENDS, [flow(quantity=v)]), None, id="invalid quantity"),
    pytest.param(lambda v: import_message([{"unique-id": "p", "node-type": "constraint", "name": "P",
                                            "metadata": {"kiv:expression": "true " + v}}]), None,
                 id="trailing input after the expression"),
    pytest.param(lambda v: import_message([{"unique-id": "a", "node-type": v, "name": "A"}]), None,
                 id="unknown node type"),
    pytest.param(lambda v: message_of(lambda: Graph.import_calm(json.dumps(
        {"metadata": CALM_METADATA, "nodes": v, "relationships": []}))), None, id="string where a list belongs"),
]


@pytest.mark.parametrize("make, seen", CALM_CASES)
def test_values_in_calm_import_errors(make, seen):
    assert_quoted_in_short(make, "xValue", "x" * LONG_LENGTH, seen or (lambda value: value))


# ---- semantic packs ----


def pack_json(concepts=(), approval_state="candidate"):
    return json.dumps({
        "schema_version": "0.3", "pack_id": "acme/sales/1.0.0", "org_id": "acme", "domain_id": "sales",
        "pack_version": "1.0.0", "meaning_version": "1.0.0", "meaning_fingerprint": "", "source_graph_hash": "",
        "build_config_hash": "", "review_manifest_hash": "", "created_at": "",
        "generator": {"name": "kiv-core", "version": "0.3"},
        "trust": {"approval_state": approval_state, "signature_state": "unsigned"},
        "concepts": list(concepts), "relations": [], "metrics": [], "dimensions": [], "units": [], "aliases": [],
        "mapping_rules": [], "compatibility": {},
    })


def concept(concept_id):
    return {"id": concept_id, "canonical_name": "Name", "kind": "entity", "status": "active",
            "definition": {"text": "", "definition_hash": "", "decision_ref": ""}, "owner": "owner"}


PACK_CASES = [
    pytest.param(lambda v: json.loads(validate_semantic_pack(pack_json([concept(v)]))[0])["message"],
                 id="finding"),
    pytest.param(lambda v: json.loads(resolve_concept(v, pack_json(), "{}"))["message"], id="resolution"),
    pytest.param(lambda v: message_of(lambda: SemanticPack.from_json(pack_json(approval_state=v))),
                 id="unknown approval state"),
]


@pytest.mark.parametrize("make", PACK_CASES)
def test_values_in_pack_messages(make):
    assert_quoted_in_short(make, "xValue", "x" * LONG_LENGTH)


# ---- authority ----


def authority_config(semantics_version="1", modality="Permission"):
    return json.dumps({
        "resolver_semantics_version": "1",
        "specificity_profile": {"id": "profile", "dimensions": [], "scoring_rules": {}, "hash": "ph"},
        "unknown_handling": {key: {"default": "deny"} for key in ("permission", "prohibition", "obligation",
                                                                   "override_")},
        "fact_sources": [], "fact_transforms": [],
        "authority_packs": [{
            "id": "pack", "version": "1", "semantics_version": semantics_version,
            "required_specificity_profile": "profile", "hash": "pack-hash",
            "policies": [{"policy_id": "allow-read", "modality": modality, "priority": 0,
                          "applies_to": {"action": "read"}, "semantics_version": "1"}],
        }],
        "compatibility_lowering_version": "c1", "resolver_version": "r1",
    })


AUTHORITY_CASES = [
    pytest.param(lambda v: authority_config(semantics_version=v), id="semantics version"),
    pytest.param(lambda v: authority_config(modality=v), id="unknown modality"),
]


@pytest.mark.parametrize("config", AUTHORITY_CASES)
def test_values_in_authority_errors(config):
    make = lambda value: message_of(lambda: AuthorityEnvironment(config(value)))
    assert_quoted_in_short(make, "xValue", "x" * LONG_LENGTH)


# ---- namespace registries ----

REGISTRY_CASES = [
    pytest.param(lambda v: f'version = 1\nnamespaces = [{{namespace = "{v}", patterns = []}}]\n', None,
                 id="namespace without patterns"),
    pytest.param(lambda v: f'version = 1\nnamespaces = [{{namespace = "n", patterns = ["[{v}"]}}]\n',
                 lambda v: "[" + v, id="invalid pattern"),
]


@pytest.mark.parametrize("text, seen", REGISTRY_CASES)
def test_values_in_registry_errors(tmp_path, text, seen):
    path = tmp_path / ".kiv-registry.toml"

    def make(value):
        path.write_text(text(value))
        return message_of(lambda: NamespaceRegistry.from_file(str(path)))

    assert_quoted_in_short(make, "xValue", "x" * LONG_LENGTH, seen or (lambda value: value))


# ---- messages that quote nothing of the value ----


@pytest.mark.parametrize("call, message", [
    (lambda: Expression.quantity("9" * LONG_LENGTH, "kg"), "Invalid decimal value: value out of range"),
    (lambda: Expression.quantity("1" + "x" * LONG_LENGTH, "kg"),
     "Invalid decimal value: invalid character 'x' at position 1"),
    (lambda: Expression.time("x" * LONG_LENGTH), "Invalid timestamp: input contains invalid characters"),
    (lambda: Expression.interval("2024-01-01T00:00:00Z", "x" * LONG_LENGTH),
     "Invalid end timestamp: input contains invalid characters"),
])
def test_messages_without_the_value_are_unchanged(call, message):
    assert message_of(call) == message
