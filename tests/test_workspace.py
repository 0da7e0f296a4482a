"""Workspaces: many files lowered into one graph, namespaces from headers and registries,
imports, every problem as a diagnostic with its place, and cheap re-checks after edits."""

import copy
import json
import os
import pickle
import random

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from kiv_dsl import Diagnostic, Graph, Workspace, format_source

REGISTRY = ".kiv-registry.toml"


def places(workspace):
    """(path, line, column, end_line, end_column, code) of every diagnostic."""
    return [(d.path, d.line, d.column, d.end_line, d.end_column, d.code) for d in workspace.diagnostics]


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    return path


def test_files_name_each_other_across_the_workspace():
    workspace = Workspace.from_sources({
        "b.kiv": 'Flow "Fuel" from "Depot" to "Store" quantity 5\nEntity "Store"\n',
        "a.kiv": 'Entity "Depot"\nResource "Fuel" L\n',
    })
    assert workspace.ok and workspace.diagnostics == []
    assert workspace.files == ["a.kiv", "b.kiv"]
    graph = workspace.graph
    assert graph is workspace.graph
    assert [e.name for e in graph.all_entities()] == ["Depot", "Store"]  # files in path order
    (flow,) = graph.all_flows()
    assert (flow.from_id, flow.to_id, flow.quantity) == (graph.find_entity_by_name("Depot"),
                                                         graph.find_entity_by_name("Store"), 5.0)


def test_namespaces_come_from_the_header_else_the_registry_else_default(tmp_path):
    write(tmp_path / REGISTRY, 'version = 1\n[[namespaces]]\nnamespace = "sales"\npatterns = ["sales/**"]\n')
    write(tmp_path / "sales" / "a.kiv", 'Entity "Order"\n')
    write(tmp_path / "sales" / "b.kiv", '@namespace "billing"\nEntity "Invoice"\n')
    write(tmp_path / "misc" / "c.kiv", 'Entity "Note"\n')
    write(tmp_path / ".hidden" / "d.kiv", 'Entity "Ignored"\n')
    write(tmp_path / "misc" / "notes.txt", "not a model")
    workspace = Workspace.load(tmp_path)
    assert workspace.ok, workspace.diagnostics
    assert workspace.files == [str(tmp_path / p) for p in ("misc/c.kiv", "sales/a.kiv", "sales/b.kiv")]
    assert [(e.name, e.namespace) for e in workspace.graph.all_entities()] == [
        ("Note", None), ("Order", "sales"), ("Invoice", "billing")]
    # The same files in memory, against the same root, bind alike.
    texts = {os.path.relpath(path, tmp_path): open(path).read() for path in workspace.files}
    again = Workspace.from_sources(texts, root=tmp_path)
    assert [e.namespace for e in again.graph.all_entities()] == [None, "sales", "billing"]
    # Without a root, in-memory files use no registry.
    assert [e.namespace for e in Workspace.from_sources(texts).graph.all_entities()] == [None, None, "billing"]


def test_a_registry_can_be_named_and_its_problems_are_diagnostics(tmp_path):
    write(tmp_path / "m" / "a.kiv", 'Entity "A"\n')
    named = write(tmp_path / "elsewhere.toml",
                  'version = 1\n[[namespaces]]\nnamespace = "core"\npatterns = ["m/*.kiv"]\n')
    assert Workspace.load(tmp_path / "m", registry=named).graph.all_entities()[0].namespace == "core"
    broken = write(tmp_path / "broken.toml", "version = 2\n")
    workspace = Workspace.load([tmp_path / "m" / "a.kiv"], registry=str(broken))
    assert not workspace.ok
    assert places(workspace) == [(str(broken), 1, 1, 1, 1, "registry_error")]
    assert workspace.diagnostics[0].message == "Unsupported registry version 2"


def test_an_ambiguous_registry_claim_is_an_error_at_the_file(tmp_path):
    write(tmp_path / REGISTRY, 'version = 1\n[[namespaces]]\nnamespace = "b"\npatterns = ["x/*"]\n'
                               '[[namespaces]]\nnamespace = "a"\npatterns = ["x/?.kiv"]\n')
    path = write(tmp_path / "x" / "f.kiv", 'Entity "E"\n')
    workspace = Workspace.load(tmp_path)
    assert places(workspace) == [(str(path), 1, 1, 1, 1, "ambiguous_namespace")]
    assert workspace.diagnostics[0].message == f"File '{path}' matched multiple namespaces: a, b"


def test_imports_name_declarations_of_other_namespaces():
    sources = {
        "core.kiv": '@namespace "core"\nEntity "Depot"\nResource "Fuel" L\nRole "Shipper"\n',
        "ops.kiv": '@namespace "ops"\nimport { Depot as D, Fuel } from "core"\nimport * as c from "core"\n'
                   'Entity "Store"\nFlow "Fuel" from "D" to "Store"\nFlow "c.Fuel" from "c.Depot" to "Store"\n',
    }
    workspace = Workspace.from_sources(sources)
    assert workspace.ok, workspace.diagnostics
    graph = workspace.graph
    depot = graph.find_entity_by_name("Depot")
    assert [flow.from_id for flow in graph.all_flows()] == [depot, depot]
    # A single file's imports stay inert.
    assert Graph.parse(sources["ops.kiv"].replace('Flow "Fuel" from "D"', 'Flow "Fuel" from "Store"')
                       .replace('Flow "c.Fuel" from "c.Depot" to "Store"\n', '').replace(
                           "Entity \"Store\"", 'Entity "Store"\nResource "Fuel"')).flow_count() == 1


def test_import_problems_are_diagnostics_at_the_import():
    workspace = Workspace.from_sources({
        "core.kiv": '@namespace "core"\nEntity "Depot"\nEntity "Yard"\n',
        "ops.kiv": '@namespace "ops"\nimport { Depot, Nope } from "core"\nimport * as g from "ghost"\n',
    })
    assert places(workspace) == [("ops.kiv", 2, 17, 2, 21, "symbol_not_exported"),
                                 ("ops.kiv", 3, 20, 3, 27, "module_not_found")]
    assert [d.message for d in workspace.diagnostics] == [
        "Symbol 'Nope' is not exported by module 'core'. Available exports: Depot, Yard",
        "Module 'ghost' not found"]


PROBLEMS = [
    # (sources, expected (path, line, column, end_line, end_column, code, message))
    ({"a.kiv": "Entity"}, [("a.kiv", 1, 7, 1, 7, "syntax_error", "expected name")]),
    ({"a.kiv": 'Entity "A"\n', "b.kiv": '\nEntity  "A"\n'},
     [("b.kiv", 2, 9, 2, 12, "duplicate_declaration", "Entity 'A' already declared in namespace 'default'")]),
    ({"a.kiv": 'Resource "R"\nFlow "R" from "A" to "B"\n'},
     [("a.kiv", 2, 15, 2, 18, "undefined_entity", "Undefined entity: A")]),
    ({"a.kiv": 'Entity "A"\nFlow "R" from "A" to "A"\n'},
     [("a.kiv", 2, 6, 2, 9, "undefined_resource", "Undefined resource: R")]),
    ({"a.kiv": 'Role "S"\nRelation "r" subject: "S" predicate: "p" object: "O"\n'},
     [("a.kiv", 2, 50, 2, 53, "undefined_role", "Undefined object role 'O'")]),
    ({"a.kiv": 'Entity "A" in x\nEntity "A" in y\nResource "R"\nFlow "R" from "A" to "A"\n'},
     [("a.kiv", 4, 15, 4, 18, "ambiguous_reference", "Ambiguous reference 'A' found in namespaces: x, y")]),
    ({"a.kiv": '@profile "enterprise"\nEntity "A"\n'},
     [("a.kiv", 1, 1, 1, 1, "unknown_profile",
       "Unknown profile: 'enterprise'. Available profiles: default, cloud, data")]),
    ({"a.kiv": 'Entity "A"\nInstance i of "A" { x: 1 + 2 }\n'},
     [("a.kiv", 2, 1, 2, 31, "unsupported_expression", "Unsupported expression 'binary'")]),
    ({"a.kiv": '@version "2.0"\nEntity "A"\nPolicy p as: true\n'},
     [("a.kiv", 3, 1, 3, 18, "grammar_error", "Invalid policy version '2.0': Version must be in format "
                                              "major.minor.patch")]),
    ({"a.kiv": 'Entity "A"\nInstance i of "B" {}\n'},
     [("a.kiv", 2, 15, 2, 18, "undefined_entity",
       "Failed to add entity instance 'i': Entity 'B' not found in namespace 'default'")]),
    ({"a.kiv": "Policy p as: true\n", "b.kiv": "Policy p as: false\n"},
     [("b.kiv", 1, 8, 1, 9, "duplicate_declaration",
       "Failed to add policy 'p': Policy with ID 197e6ea0-d903-57ce-a14a-1208e47a7c4e already exists")]),
]


@pytest.mark.parametrize("sources, expected", PROBLEMS)
def test_each_kind_of_problem_has_its_place_and_code(sources, expected):
    workspace = Workspace.from_sources(sources)
    assert not workspace.ok
    assert [(d.path, d.line, d.column, d.end_line, d.end_column, d.code, d.message)
            for d in workspace.diagnostics] == expected
    assert all(d.severity == "error" for d in workspace.diagnostics)


def test_every_problem_is_reported_not_only_the_first():
    workspace = Workspace.from_sources({
        "a.kiv": "Entity",
        "b.kiv": 'Entity "A"\nEntity "A"\nFlow "R" from "A" to "X"\nFlow "R2" from "Y" to "A"\n',
    })
    assert [(d.path, d.line, d.code) for d in workspace.diagnostics] == [
        ("a.kiv", 1, "syntax_error"), ("b.kiv", 2, "duplicate_declaration"), ("b.kiv", 3, "undefined_entity"),
        ("b.kiv", 4, "undefined_entity")]
    with pytest.raises(ValueError) as raised:
        workspace.graph
    assert str(raised.value) == (
        "Workspace has 4 errors: a.kiv:1:7: expected name; b.kiv:2:8: Entity 'A' already declared in namespace "
        "'default'; b.kiv:3:22: Undefined entity: X; ...")


def test_files_that_cannot_be_read_are_diagnostics(tmp_path):
    write(tmp_path / "good.kiv", 'Entity "A"\n')
    (tmp_path / "latin1.kiv").write_bytes(b'Entity "A"\n// caf\xe9\n')
    (tmp_path / "loop").symlink_to(tmp_path)
    (tmp_path / "dangling.kiv").symlink_to(tmp_path / "missing.kiv")
    workspace = Workspace.load([tmp_path, tmp_path / "nowhere"])
    assert sorted(places(workspace)) == sorted([
        (str(tmp_path / "dangling.kiv"), 1, 1, 1, 1, "io_error"),
        (str(tmp_path / "latin1.kiv"), 2, 7, 2, 7, "invalid_utf8"),
        (str(tmp_path / "loop"), 1, 1, 1, 1, "symlink_loop"),
        (str(tmp_path / "nowhere"), 1, 1, 1, 1, "io_error"),
    ])
    by_code = {d.code: d for d in workspace.diagnostics}
    assert by_code["invalid_utf8"].message == "File is not valid UTF-8"
    assert by_code["symlink_loop"].severity == "warning"
    assert workspace.files == [str(tmp_path / "good.kiv")]


def test_load_takes_a_file_a_folder_or_a_list_of_paths_and_pathlike(tmp_path):
    write(tmp_path / "a.kiv", 'Entity "A"\n')
    write(tmp_path / "sub" / "b.kiv", 'Entity "B"\n')
    assert Workspace.load(tmp_path / "a.kiv").files == [str(tmp_path / "a.kiv")]
    assert len(Workspace.load(str(tmp_path)).files) == 2
    assert len(Workspace.load((tmp_path / "a.kiv", tmp_path / "sub")).files) == 2
    with pytest.raises(TypeError, match="argument 'path_or_paths'"):
        Workspace.load(3)
    with pytest.raises(TypeError, match="argument 'sources'"):
        Workspace.from_sources(["a.kiv"])
    with pytest.raises(TypeError, match="argument 'sources'"):
        Workspace.from_sources({"a.kiv": b"bytes"})


def test_reload_reads_changed_files_and_keeps_the_rest(tmp_path):
    a = write(tmp_path / "a.kiv", 'Entity "A"\n')
    write(tmp_path / "b.kiv", 'Entity "B"\n')
    first = Workspace.load(tmp_path)
    a.write_text('Entity "A"\nEntity "A"\n')
    write(tmp_path / "c.kiv", 'Entity "C"\n')
    second = first.reload()
    assert first.ok and not second.ok
    assert [d.line for d in second.diagnostics] == [2]
    assert len(second.files) == 3


def test_exceptions_of_single_sources_carry_their_place():
    with pytest.raises(ValueError) as raised:
        Graph.parse('Entity "A"\nFlow "R" from "A" to "A"\n')
    error = raised.value
    assert str(error) == "Parse error: Undefined resource: R at 0:0"
    assert (error.path, error.line, error.column, error.end_line, error.end_column, error.severity, error.code,
            error.message) == (None, 2, 6, 2, 9, "error", "undefined_resource", "Undefined resource: R")
    with pytest.raises(ValueError) as raised:
        format_source('Entity "A"\nPolicy p as: 1 = 99999999999999999999999999999999')
    assert str(raised.value) == "Parse error: Invalid quantity: Invalid decimal: 99999999999999999999999999999999"
    # A builder error concerns the whole declaration it stopped at.
    assert (raised.value.line, raised.value.column, raised.value.end_line, raised.value.end_column,
            raised.value.code) == (2, 1, 2, 50, "invalid_quantity")
    with pytest.raises(ValueError) as raised:
        Graph.parse_to_ast_json("Entity")
    assert (raised.value.line, raised.value.column, raised.value.code) == (1, 7, "syntax_error")


def test_diagnostics_are_values():
    diagnostic = Diagnostic("a.kiv", 1, 2, 1, 5, "warning", "symlink_loop", "loop")
    assert repr(diagnostic) == ("Diagnostic(path='a.kiv', line=1, column=2, end_line=1, end_column=5, "
                                "severity='warning', code='symlink_loop', message='loop')")
    same = Diagnostic(path="a.kiv", line=1, column=2, end_line=1, end_column=5, severity="warning",
                      code="symlink_loop", message="loop")
    assert diagnostic == same and hash(diagnostic) == hash(same) and diagnostic != Diagnostic(
        "a.kiv", 1, 2, 1, 5, "error", "symlink_loop", "loop")
    assert pickle.loads(pickle.dumps(diagnostic)) == diagnostic == copy.deepcopy(diagnostic)
    with pytest.raises(ValueError, match="argument 'severity'"):
        Diagnostic("a.kiv", 1, 1, 1, 1, "fatal", "x", "y")


# ---- Re-checking after edits gives what a fresh load gives ----

DECLARATIONS = [
    'Entity "A"', 'Entity "B" in x', 'Entity "A" in y', 'Resource "R" kg', 'Role "S"', 'Role "T"',
    'Flow "R" from "A" to "B"', 'Flow "R" from "B" to "C"', 'Relation "r" subject: "S" predicate: "p" object: "T"',
    "Policy p as: true", "Entity", 'Instance i of "A" { n: 1 }', '@namespace "ns"',
]


def exported(workspace, monkeypatch):
    """What a workspace amounts to: its diagnostics, and its graph exported (flow ids are random)."""
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "0")
    graph = workspace.graph.export_calm() if workspace.ok else None
    return places(workspace), [d.message for d in workspace.diagnostics], graph


@settings(max_examples=40, deadline=None, suppress_health_check=[HealthCheck.too_slow,
                                                                 HealthCheck.function_scoped_fixture])
@given(st.randoms(use_true_random=False))
def test_edits_give_what_a_fresh_load_gives(monkeypatch, rng: random.Random):
    def random_file():
        return "\n".join(rng.choice(DECLARATIONS) for _ in range(rng.randint(0, 4))) + "\n"

    sources = {f"f{i}.kiv": random_file() for i in range(4)}
    workspace = Workspace.from_sources(sources)
    for _ in range(5):
        changes = {}
        paths = sorted(set(sources) | {"new.kiv"})
        for path in rng.sample(paths, min(len(paths), rng.randint(1, 2))):
            changes[path] = None if rng.random() < 0.2 else random_file()
        workspace = workspace.with_sources(changes)
        for path, text in changes.items():
            if text is None:
                sources.pop(path, None)
            else:
                sources[path] = text
        assert exported(workspace, monkeypatch) == exported(Workspace.from_sources(sources), monkeypatch)


# ---- Checking a workspace against a vocabulary ----

def vocabulary(concepts, aliases=(), units=(), dimensions=()):
    """A pack JSON: concepts as (id, name, kind, status), aliases as (alias, target, status),
    units as (id, symbol, dimension id), dimensions as (id, name)."""
    zero = {"uri": "", "start_byte": 0, "end_byte": 0, "start_line": 0, "start_col": 0, "end_line": 0, "end_col": 0}
    return json.dumps({
        "schema_version": "0.3", "pack_id": "p", "org_id": "o", "domain_id": "d", "pack_version": "1",
        "meaning_version": "1", "meaning_fingerprint": "", "source_graph_hash": "", "build_config_hash": "",
        "review_manifest_hash": "", "created_at": "", "generator": {"name": "kiv-core", "version": "0.3"},
        "trust": {"approval_state": "candidate", "signature_state": "unsigned"},
        "concepts": [{"id": i, "canonical_name": n, "kind": k, "status": s,
                      "definition": {"text": "", "definition_hash": "", "decision_ref": ""}, "owner": ""}
                     for i, n, k, s in concepts],
        "relations": [], "metrics": [],
        "dimensions": [{"id": i, "name": n} for i, n in dimensions],
        "units": [{"id": i, "symbol": s, "dimension_id": d} for i, s, d in units],
        "aliases": [{"alias": a, "normalized_alias": a, "target_concept_id": t, "status": s, "decision_ref": "",
                     "source_ref": zero} for a, t, s in aliases],
        "mapping_rules": [], "compatibility": {},
    })


PACK = vocabulary(
    [("c-order", "Order", "entity", "active"), ("c-old", "Legacy", "entity", "deprecated"),
     ("c-bad", "Bad", "entity", "rejected"), ("c-lead", "Lead", "entity", "proposed"),
     ("c-clerk", "Clerk", "role", "active"), ("c-fuel", "Fuel", "resource", "active"),
     ("c-kg", "kg", "unit", "active")],
    aliases=[("Item", "c-order", "ambiguous"), ("Item", "c-fuel", "ambiguous"), ("PO", "c-order", "blocked")],
    units=[("u-kg", "kg", "d-mass")], dimensions=[("d-mass", "Mass")])


def test_names_that_do_not_resolve_cleanly_are_diagnostics_at_the_names():
    workspace = Workspace.from_sources({"a.kiv": "\n".join([
        'Entity "Order"', 'Entity "Legacy"', 'Entity "Bad"', 'Entity "Lead"', 'Entity "Nobody"',
        'Entity "Item"', 'Entity "PO"', 'Role "Clerk"', 'Entity "Clerk" in other', 'Resource "Fuel" kg',
        'Unit "kg" of "Length" factor 1 base "kg"', 'Resource "Gas" litre',
    ]) + "\n"})
    found = workspace.check_vocabulary(PACK)
    assert [(d.line, d.column, d.end_column, d.severity, d.code, d.message) for d in found] == [
        (2, 8, 16, "warning", "deprecated_concept", "Deprecated concept: 'Legacy'"),
        (3, 8, 13, "error", "rejected_concept", "Rejected concept: 'Bad'"),
        (4, 8, 14, "info", "proposed_concept", "Proposed concept: 'Lead'"),
        (5, 8, 16, "warning", "unknown_term", "Unknown concept: 'Nobody'"),
        (6, 8, 14, "warning", "ambiguous_term", "Ambiguous alias 'Item' targets multiple concepts: c-fuel, c-order"),
        (7, 8, 12, "error", "blocked_alias", "Blocked alias: 'PO'"),
        (9, 8, 15, "warning", "kind_mismatch",
         "'Clerk' is declared as an entity but the vocabulary's concept 'c-clerk' is a role"),
        (11, 6, 10, "error", "unit_mismatch", "Unit 'kg' is of dimension 'Mass' in the vocabulary, not 'Length'"),
        (12, 10, 15, "warning", "unknown_term", "Unknown concept: 'Gas'"),
        (12, 16, 21, "warning", "unknown_term", "Unknown concept: 'litre'"),
    ]
    assert all(d.code != "unknown_term" for d in workspace.diagnostics)  # kept apart


@pytest.mark.parametrize("options, codes", [
    ('{"mode": "off"}', []),
    ('{"unknown_concept_policy": "ignore", "deprecated_policy": "allow"}', [("ambiguous_term", "warning")]),
    ('{"mode": "strict", "unknown_concept_policy": "error", "deprecated_policy": "error_in_strict"}',
     [("deprecated_concept", "error"), ("unknown_term", "error"), ("ambiguous_term", "error")]),
])
def test_options_choose_the_severities(options, codes):
    workspace = Workspace.from_sources({"a.kiv": 'Entity "Legacy"\nEntity "Nobody"\nEntity "Item"\n'})
    assert [(d.code, d.severity) for d in workspace.check_vocabulary(PACK, options)] == codes


def test_a_vocabulary_without_units_leaves_units_alone_and_bad_json_is_refused():
    pack = vocabulary([("c-fuel", "Fuel", "resource", "active")])
    workspace = Workspace.from_sources({"a.kiv": 'Resource "Fuel" litre\n'})
    assert workspace.check_vocabulary(pack) == []
    with pytest.raises(ValueError, match="^Invalid pack JSON: "):
        workspace.check_vocabulary("{")
    with pytest.raises(ValueError, match="^Invalid options JSON: "):
        workspace.check_vocabulary(pack, '{"mode": "loud"}')


# ---- Declarations and references, for editors ----

EDITED = {
    "core.kiv": '@namespace "core"\nEntity "Depot"\nResource "Fuel" L\nRole "Shipper"\n',
    "ops.kiv": '@namespace "ops"\nimport { Depot as D } from "core"\nEntity "Store"\n'
               'Flow "Fuel" from "D" to "Store"\n'
               'Relation "r" subject: "Shipper" predicate: "p" object: "Shipper" via: flow "Fuel"\n'
               'Instance s of "Store" {}\nPolicy p as: true\n',
}


def test_symbols_list_every_declaration_with_its_ranges():
    workspace = Workspace.from_sources(EDITED)
    symbols = workspace.symbols()
    assert [(s["path"], s["kind"], s["name"], s["namespace"]) for s in symbols] == [
        ("core.kiv", "entity", "Depot", "core"), ("core.kiv", "resource", "Fuel", "core"),
        ("core.kiv", "role", "Shipper", "core"), ("ops.kiv", "entity", "Store", "ops"),
        ("ops.kiv", "flow", "Fuel: D -> Store", "ops"), ("ops.kiv", "relation", "r", "ops"),
        ("ops.kiv", "instance", "s", "ops"), ("ops.kiv", "policy", "p", "ops")]
    store = symbols[3]
    assert (store["range"], store["name_range"]) == ((3, 1, 3, 15), (3, 8, 3, 15))
    graph = workspace.graph
    assert store["id"] == graph.find_entity_by_name("Store") and symbols[4]["id"] is None
    assert [s["name"] for s in workspace.symbols(path="core.kiv")] == ["Depot", "Fuel", "Shipper"]


def test_references_name_their_declarations_wherever_they_are_written():
    workspace = Workspace.from_sources(EDITED)
    ids = {s["name"]: s["id"] for s in workspace.symbols()}
    assert [(r["range"], r["kind"], r["name"], r["target_id"]) for r in workspace.references()] == [
        ((2, 10, 2, 15), "entity", "Depot", ids["Depot"]),
        ((4, 6, 4, 12), "resource", "Fuel", ids["Fuel"]),
        ((4, 18, 4, 21), "entity", "D", ids["Depot"]),
        ((4, 25, 4, 32), "entity", "Store", ids["Store"]),
        ((5, 23, 5, 32), "role", "Shipper", ids["Shipper"]),
        ((5, 56, 5, 65), "role", "Shipper", ids["Shipper"]),
        ((5, 76, 5, 82), "resource", "Fuel", ids["Fuel"]),
        ((6, 15, 6, 22), "entity", "Store", ids["Store"]),
    ]
    assert workspace.references(path="core.kiv") == []
    # A file that does not parse has no symbols; names that do not resolve are no references.
    broken = workspace.with_sources({"ops.kiv": "Entity", "x.kiv": 'Flow "Fuel" from "Depot" to "Nowhere"\n'})
    assert [s["path"] for s in broken.symbols()] == ["core.kiv"] * 3 + ["x.kiv"]
    assert [r["name"] for r in broken.references()] == ["Depot"]
