"""Navigating a workspace through the language server: document and workspace symbols,
go to definition from every kind of place a name is used, find references, rename across
files, and hover, checked against what the module itself reports for the same texts."""

from pathlib import Path

import pytest
import pytest_lsp
from lsprotocol import types
from lsp_support import (
    finish,
    CORE,
    MODEL,
    OPS,
    SERVER,
    apply_edits,
    diagnostics_until,
    document,
    module_place,
    module_range,
    open_document,
    position,
    replace_all,
    span,
    start,
    uri,
    write_model,
)
from pytest_lsp import LanguageClient

from kiv_dsl import Workspace

pytestmark = pytest.mark.asyncio


@pytest.fixture
def model(tmp_path):
    return write_model(tmp_path / "model")


@pytest_lsp.fixture(config=SERVER)
async def client(lsp_client: LanguageClient, model):
    await start(lsp_client, model)
    yield
    await finish(lsp_client)


@pytest.fixture
def oracle(model):
    """The module's view of the same files."""
    return Workspace.from_sources({str(model / name): text for name, text in MODEL.items()})


async def opened(client, model):
    core = await open_document(client, model / "core.kiv")
    ops = await open_document(client, model / "ops.kiv")
    await diagnostics_until(client, ops, lambda found: True)
    return core, ops


def texts(model):
    return {uri(model / name): text for name, text in MODEL.items()}


async def test_document_symbols_are_every_declaration_with_its_kind_and_places(client, model, oracle):
    core, ops = await opened(client, model)
    for name, document_uri in (("core.kiv", core), ("ops.kiv", ops)):
        text = MODEL[name]
        found = await client.text_document_document_symbol_async(
            types.DocumentSymbolParams(text_document=document(document_uri)))
        expected = oracle.symbols(str(model / name))
        assert [(s.name, s.range, s.selection_range) for s in found] == [
            (e["name"], module_range(text, e["range"]), module_range(text, e["name_range"])) for e in expected]
    kinds = {s.name: s.kind for s in found}
    assert (kinds["Yard🚚"], kinds["enough_fuel"], kinds["north"]) == (
        types.SymbolKind.Class, types.SymbolKind.Function, types.SymbolKind.Object)


async def test_workspace_symbols_match_the_query_in_any_case(client, model):
    await opened(client, model)
    found = await client.workspace_symbol_async(types.WorkspaceSymbolParams(query="DEPOT"))
    assert sorted((s.name, s.container_name) for s in found) == [
        ("Depot", "core"), ("big_depot", "ops"), ("c.Pallets: c.Depot -> Yard🚚", "ops")]
    depot = next(s for s in found if s.name == "Depot")
    assert (depot.location.uri, depot.location.range) == (uri(model / "core.kiv"), span(CORE, '"Depot"'))
    everything = await client.workspace_symbol_async(types.WorkspaceSymbolParams(query=""))
    assert len(everything) == len(Workspace.from_sources(MODEL).symbols())


async def test_definition_from_every_name_the_module_resolved(client, model, oracle):
    """Each reference the module placed leads to the declaration it resolved to."""
    await opened(client, model)
    declarations = {symbol["id"]: symbol for symbol in oracle.symbols()}
    references = oracle.references()
    assert len(references) >= 10
    for reference in references:
        text = MODEL[reference["path"].rsplit("/", 1)[1]]
        line, column = reference["range"][:2]
        place = module_place(text, line, column + 1)
        found = await client.text_document_definition_async(types.DefinitionParams(
            text_document=document(uri(model / reference["path"].rsplit("/", 1)[1])), position=place))
        target = declarations[reference["target_id"]]
        target_text = MODEL[target["path"].rsplit("/", 1)[1]]
        assert [(f.uri, f.range) for f in found] == [
            (uri(Path(target["path"])), module_range(target_text, target["name_range"]))], reference


DEFINITIONS = [
    # (where in ops.kiv, the declaration's name in core.kiv or ops.kiv)
    (("Depot.docks", 1), ("core.kiv", '"Depot"')),  # member access in a policy
    (('"Fuel":', 1), ("core.kiv", '"Fuel"')),  # a string compared in a policy
    (('"Yard🚚" {', 2), ("ops.kiv", '"Yard🚚"')),  # an instance's entity, after a wide character
    (('flow "Fuel"', 7), ("core.kiv", '"Fuel"')),  # a relation's via flow
    (("pallet", 0), None),  # not in ops.kiv: checked in core below
]


@pytest.mark.parametrize("where, declared", [case for case in DEFINITIONS if case[1] is not None])
async def test_definition_of_names_in_policies_and_instances(client, model, where, declared):
    await opened(client, model)
    needle, shift = where
    found = await client.text_document_definition_async(types.DefinitionParams(
        text_document=document(uri(model / "ops.kiv")), position=position(OPS, needle, shift=shift)))
    name, declaration = declared
    assert [(f.uri, f.range) for f in found] == [(uri(model / name), span(MODEL[name], declaration))]


async def test_a_unit_leads_to_its_declaration_and_a_keyword_nowhere(client, model):
    core, _ = await opened(client, model)
    found = await client.text_document_definition_async(types.DefinitionParams(
        text_document=document(core), position=position(CORE, "pallet\n", shift=2)))
    assert [f.range for f in found] == [span(CORE, '"pallet"', 0)]
    nothing = await client.text_document_definition_async(types.DefinitionParams(
        text_document=document(core), position=position(CORE, "Entity", shift=2)))
    assert nothing == []


REFERENCES = [
    # (where the cursor is, in which file, the uses expected: (file, text, occurrence))
    (("ops.kiv", '"D"', 1), [("core.kiv", '"Depot"', 0), ("ops.kiv", "Depot", 0), ("ops.kiv", '"D"', 0),
                             ("ops.kiv", '"c.Depot"', 0), ("ops.kiv", "Depot", 2)]),
    (("core.kiv", '"Fuel"', 2), [("core.kiv", '"Fuel"', 0), ("ops.kiv", "Fuel", 0), ("ops.kiv", '"Fuel"', 0),
                                 ("ops.kiv", '"Fuel"', 1), ("ops.kiv", '"Fuel"', 2)]),
    (("ops.kiv", '"Receiver"', 3), [("core.kiv", '"Receiver"', 0), ("ops.kiv", '"Receiver"', 0)]),
]


@pytest.mark.parametrize("cursor, expected", REFERENCES)
async def test_references_are_found_in_every_file_and_kind_of_use(client, model, cursor, expected):
    await opened(client, model)
    name, needle, shift = cursor
    for include in (True, False):
        found = await client.text_document_references_async(types.ReferenceParams(
            text_document=document(uri(model / name)), position=position(MODEL[name], needle, shift=shift),
            context=types.ReferenceContext(include_declaration=include)))
        wanted = [place(uri(model / file), span(MODEL[file], text, occurrence))
                  for file, text, occurrence in expected[0 if include else 1:]]
        assert sorted(place(f.uri, f.range) for f in found) == sorted(wanted)


def place(document_uri, range_):
    return document_uri, range_.start.line, range_.start.character, range_.end.line, range_.end.character


async def test_rename_changes_every_use_and_the_model_stays_whole(client, model):
    core, ops = await opened(client, model)
    edit = await client.text_document_rename_async(types.RenameParams(
        text_document=document(ops), position=position(OPS, '"D"', shift=1), new_name="Hub"))
    renamed = {name: apply_edits(text, edit.changes.get(uri(model / name), [])) for name, text in MODEL.items()}
    assert renamed["core.kiv"] == CORE.replace('"Depot"', '"Hub"')
    assert renamed["ops.kiv"] == OPS.replace("{ Depot as", "{ Hub as").replace('"c.Depot"', '"c.Hub"') \
        .replace("Depot.docks", "Hub.docks")
    workspace = Workspace.from_sources(renamed)
    assert workspace.ok, workspace.diagnostics
    # The server agrees once the editor applies the edits.
    replace_all(client, core, renamed["core.kiv"], 2)
    replace_all(client, ops, renamed["ops.kiv"], 2)
    assert await diagnostics_until(client, ops, lambda found: True) == []

    # A name only ever written in strings may become any text.
    edit = await client.text_document_rename_async(types.RenameParams(
        text_document=document(ops), position=position(renamed["ops.kiv"], '"Shipper"', shift=3),
        new_name='The "first" shipper'))
    again = {name: apply_edits(text, edit.changes.get(uri(model / name), [])) for name, text in renamed.items()}
    assert '"The \\"first\\" shipper"' in again["core.kiv"] and '"The \\"first\\" shipper"' in again["ops.kiv"]
    assert Workspace.from_sources(again).ok


async def test_rename_refuses_what_cannot_be_written_and_what_is_not_a_name(client, model):
    _, ops = await opened(client, model)
    with pytest.raises(Exception, match="not an identifier"):
        await client.text_document_rename_async(types.RenameParams(
            text_document=document(ops), position=position(OPS, '"D"', shift=1), new_name="Main depot"))
    prepared = await client.text_document_prepare_rename_async(types.PrepareRenameParams(
        text_document=document(ops), position=position(OPS, '"c.Depot"', shift=4)))
    assert (prepared.range, prepared.placeholder) == (
        types.Range(position(OPS, "c.Depot"), position(OPS, "c.Depot", shift=7)), "Depot")
    for needle, shift in (("Policy", 1), ("enough_fuel", 2), ("quantity 40", 10)):
        assert await client.text_document_prepare_rename_async(types.PrepareRenameParams(
            text_document=document(ops), position=position(OPS, needle, shift=shift))) is None


def verdict(oracle, name):
    (outcome,) = oracle.graph.evaluate_policies(name)
    state = outcome["result"].is_satisfied_tristate
    return "unknown" if state is None else "satisfied" if state else "violated"


async def test_hover_tells_kind_namespace_id_unit_version_and_a_policy_result(client, model, oracle):
    core, ops = await opened(client, model)
    ids = {symbol["name"]: symbol["id"] for symbol in oracle.symbols()}

    async def hover(document_uri, text, needle, shift=1):
        found = await client.text_document_hover_async(types.HoverParams(
            text_document=document(document_uri), position=position(text, needle, shift=shift)))
        return found.contents.value if found is not None else None

    depot = await hover(ops, OPS, '"D"')
    assert depot.startswith("**entity** `Depot` v2.0.0") and "namespace `core`" in depot and ids["Depot"] in depot
    pallets = await hover(core, CORE, '"Pallets"')
    assert "namespace `core`" in pallets and "unit `pallet`, dimension Count, base unit `pallet`" in pallets
    fuel = await hover(ops, OPS, '"Fuel":')
    assert "**resource** `Fuel`" in fuel and "unit `L` (liter), dimension Volume" in fuel
    for policy in ("any_flow", "big_depot"):
        text = await hover(ops, OPS, policy)
        assert f"result: **{verdict(oracle, policy)}**" in text
    assert "Constraint · Prohibition · priority 2 · v1.0.0" in await hover(ops, OPS, "big_depot")
    assert await hover(ops, OPS, "import") is None
    assert await hover(core, CORE, '"core"') == "**namespace** `core`: 7 declarations"

    # While the model has errors, a policy has no result, and hover says so.
    replace_all(client, core, CORE.replace('Entity "Store"', 'Entity "Depot"'), 2)
    await diagnostics_until(client, core, lambda found: found != [])
    assert "result: not evaluated (the model has errors)" in await hover(ops, OPS, "any_flow")


async def test_hover_stops_a_costly_policy_and_still_evaluates_the_next(client, model):
    # Each of the flows compared with every other: far more work than a hover may wait for.
    flows = "".join(f'Flow "R" from "A" to "B" quantity {index}\n' for index in range(6000))
    text = ('Entity "A"\nEntity "B"\nResource "R"\n' + flows
            + "Policy pairs as: forall f in flows: (count(g in flows where g.quantity > f.quantity: g) >= 0)\n"
            + "Policy some as: count(flows) >= 1\n")
    path = model / "big.kiv"
    path.write_text(text, encoding="utf-8")
    opened = await open_document(client, path)
    assert await diagnostics_until(client, opened, lambda found: True) == []

    async def hover(needle):
        found = await client.text_document_hover_async(types.HoverParams(
            text_document=document(opened), position=position(text, needle, shift=2)))
        return found.contents.value

    assert "result: not evaluated (it takes longer than 0.25 s)" in await hover("pairs")
    assert "result: **satisfied**" in await hover("some")
    assert "result: not evaluated (it takes longer than 0.25 s)" in await hover("pairs")  # remembered
