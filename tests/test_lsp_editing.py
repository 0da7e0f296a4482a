"""Help while writing, through the language server: formatting (whole document and
range, with the editor's indentation options), completion in each place the language
offers something, semantic tokens, and places in the encoding the client chose."""


import pytest
import pytest_asyncio
import pytest_lsp
from lsprotocol import types
from lsp_support import (
    CORE,
    OPS,
    SERVER,
    apply_edits,
    diagnostics_until,
    document,
    finish,
    open_document,
    position,
    replace_all,
    replace_range,
    span,
    start,
    write_model,
)
from pytest_lsp import LanguageClient

from kiv_dsl import format_source

pytestmark = pytest.mark.asyncio


@pytest.fixture
def model(tmp_path):
    return write_model(tmp_path / "model")


@pytest_lsp.fixture(config=SERVER)
async def client(lsp_client: LanguageClient, model):
    await start(lsp_client, model)
    yield
    await finish(lsp_client)


async def open_text(client, model, text, name="edit.kiv"):
    path = model / name
    path.write_text(text, encoding="utf-8")
    opened = await open_document(client, path, text)
    await diagnostics_until(client, opened, lambda found: True)
    return opened


# Formatting.

MESSY = 'Entity   "A"  v1.0.0\nResource "R"   kg\n\n\n\nFlow "R" from "A"   to "A" quantity 5\n' \
        'Policy p as:   forall f in flows: (f.quantity > 1)\n'


@pytest.mark.parametrize("tab_size, spaces", [(2, True), (8, False), (4, True)])
async def test_formatting_the_document_gives_the_formatters_text(client, model, tab_size, spaces):
    opened = await open_text(client, model, MESSY)
    edits = await client.text_document_formatting_async(types.DocumentFormattingParams(
        text_document=document(opened), options=types.FormattingOptions(tab_size=tab_size, insert_spaces=spaces)))
    formatted = format_source(MESSY, indent_width=tab_size, use_tabs=not spaces)
    assert apply_edits(MESSY, edits) == formatted
    replace_all(client, opened, formatted, 2)
    again = await client.text_document_formatting_async(types.DocumentFormattingParams(
        text_document=document(opened), options=types.FormattingOptions(tab_size=tab_size, insert_spaces=spaces)))
    assert list(again) == []


async def test_a_text_that_does_not_parse_is_never_formatted(client, model):
    opened = await open_text(client, model, MESSY + 'Entity "B" v1.0\n')
    options = types.FormattingOptions(tab_size=4, insert_spaces=True)
    whole = await client.text_document_formatting_async(types.DocumentFormattingParams(
        text_document=document(opened), options=options))
    part = await client.text_document_range_formatting_async(types.DocumentRangeFormattingParams(
        text_document=document(opened), options=options, range=span(MESSY, "Flow")))
    assert (list(whole), list(part)) == ([], [])


async def test_range_formatting_covers_the_whole_declarations_it_touches(client, model):
    opened = await open_text(client, model, MESSY)
    options = types.FormattingOptions(tab_size=4, insert_spaces=True)
    # A range inside the flow's line: the flow alone is formatted.
    edits = await client.text_document_range_formatting_async(types.DocumentRangeFormattingParams(
        text_document=document(opened), options=options, range=span(MESSY, "to")))
    flow = next(line for line in MESSY.splitlines() if line.startswith("Flow"))
    formatted_flow = next(line for line in format_source(MESSY).splitlines() if line.startswith("Flow"))
    assert flow != formatted_flow
    assert apply_edits(MESSY, edits) == MESSY.replace(flow, formatted_flow)
    # A range over several declarations, then everything else: the same as the whole.
    first = apply_edits(MESSY, await client.text_document_range_formatting_async(
        types.DocumentRangeFormattingParams(text_document=document(opened), options=options,
                                            range=types.Range(position(MESSY, "Resource"), position(MESSY, "Flow")))))
    assert first.startswith('Entity   "A"') and 'Resource "R" kg\n\nFlow "R" from "A" to "A"' in first
    replace_all(client, opened, first, 2)
    rest = await client.text_document_formatting_async(types.DocumentFormattingParams(
        text_document=document(opened), options=options))
    assert apply_edits(first, rest) == format_source(MESSY)


# Completion.

def labels(result) -> list[str]:
    return [item.label for item in result.items]


COMPLETIONS = [
    # (text with | for the cursor, labels that must be offered, labels that must not)
    ('Flow "Fuel" from "|', ["Depot", "Store", "Yard🚚"], ["Fuel", "Pallets", "Shipper"]),
    ('Flow "|', ["Fuel", "Pallets"], ["Depot"]),
    ('Flow "Fuel" from "St|', ["Store"], ["Depot"]),
    ('Relation "r" subject: "|', ["Shipper", "Receiver"], ["Depot"]),
    ('Relation "r" subject: "Shipper" predicate: "p" object: "Receiver" via: flow "|', ["Fuel"], ["Shipper"]),
    ('Entity "X"\n|', ["Entity", "Resource", "Flow", "Policy", "ConceptChange", "export"], ["Depot"]),
    ('Entity "X"\nRe|', ["Resource", "Relation"], ["Entity", "Role"]),
    ('@|', ["namespace", "version", "owner", "profile"], ["rationale"]),
    ('Policy p per Constraint Obligation priority 1 @|', ["rationale", "tags"], ["namespace"]),
    ('Entity "X" @|', ["replaces", "changes"], ["tags"]),
    ('Metric "m" as: count(flows)\n    @|', ["unit", "threshold", "window"], ["tags"]),
    ('Resource "Gas" |', ["kg", "L", "USD", "pallet"], ["Depot"]),
    ('import { | } from "core"', ["Depot", "Store", "Fuel", "Pallets", "Shipper"], ["Yard🚚"]),
    ('import * as c from "|', ["core", "ops"], ["Depot"]),
    ('Entity "X" in |', ["core", "ops"], ["Entity"]),
    ('Unit "t" of "|', ["Mass", "Count"], ["kg"]),
    ('Flow "Fuel" from |', ['"Depot"', '"Store"'], ["Fuel"]),
    ('// Flow "Fuel" from "|', [], ["Depot", "Entity"]),
]


@pytest.mark.parametrize("typed, offered, not_offered", COMPLETIONS)
async def test_completion_offers_what_fits_where_the_cursor_is(client, model, typed, offered, not_offered):
    await open_document(client, model / "core.kiv")
    text = typed.replace("|", "")
    opened = await open_text(client, model, text)
    result = await client.text_document_completion_async(types.CompletionParams(
        text_document=document(opened), position=position(typed, "|")))
    found = labels(result)
    assert set(offered) <= set(found), found
    assert not set(not_offered) & set(found), found


async def test_a_completed_name_closes_its_string_and_replaces_the_typed_part(client, model):
    await open_document(client, model / "core.kiv")
    for typed, expected in (('Flow "Fuel" from "De|', 'Flow "Fuel" from "Depot"'),
                            ('Flow "Fuel" from "De|" to "Store"', 'Flow "Fuel" from "Depot" to "Store"'),
                            ('Flow "Fu|el" from "Depot"', 'Flow "Fuel" from "Depot"')):
        text = typed.replace("|", "")
        opened = await open_text(client, model, text)
        result = await client.text_document_completion_async(types.CompletionParams(
            text_document=document(opened), position=position(typed, "|")))
        (item,) = [item for item in result.items if item.label in ("Depot", "Fuel")]
        assert apply_edits(text, [item.text_edit]) == expected


async def test_long_lists_are_cut_and_narrowed_by_what_is_typed(client, model):
    many = "".join(f'Entity "Site_{i}"\n' for i in range(600))
    (model / "many.kiv").write_text(many)
    await open_document(client, model / "many.kiv")
    opened = await open_text(client, model, 'Resource "R"\nFlow "R" from "|')
    everything = await client.text_document_completion_async(types.CompletionParams(
        text_document=document(opened), position=types.Position(line=1, character=15)))
    assert everything.is_incomplete and 0 < len(everything.items) <= 200
    replace_all(client, opened, 'Resource "R"\nFlow "R" from "site_59', 2)
    narrowed = await client.text_document_completion_async(types.CompletionParams(
        text_document=document(opened), position=types.Position(line=1, character=22)))
    assert sorted(labels(narrowed)) == sorted(["Site_59"] + [f"Site_59{i}" for i in range(10)])
    assert not narrowed.is_incomplete


# Semantic tokens.

def decode(text: str, data: list[int], legend: types.SemanticTokensLegend, encoding="utf-16"):
    """(token text, type, modifiers) of each token, read back from the encoded numbers."""
    lines = text.split("\n")
    found = []
    line = column = 0
    for at in range(0, len(data), 5):
        delta_line, delta_column, length, kind, modifiers = data[at:at + 5]
        line += delta_line
        column = column + delta_column if delta_line == 0 else delta_column
        encoded = lines[line].encode("utf-16-le")
        word = encoded[column * 2:(column + length) * 2].decode("utf-16-le")
        names = [name for bit, name in enumerate(legend.token_modifiers) if modifiers & (1 << bit)]
        found.append((word, legend.token_types[kind], names))
    return found


HIGHLIGHTED = '''@namespace "core"
// A depot 🚚 with "quotes"
Entity "Dépôt🚚" v2.0.0 in yard
Resource "Fuel" L
Flow "Fuel" from "Dépôt🚚" to "Dépôt🚚" quantity 12.5
Entity """two
lines"""
Policy p per Constraint Obligation priority 1 @rationale "why" as: f.x >= 3
'''


async def test_semantic_tokens_name_every_word_at_its_place(client, model):
    result = await start_highlighting(client, model)
    legend, data = result
    tokens = decode(HIGHLIGHTED, data, legend)
    expected = [
        ("@", "decorator", []), ("namespace", "decorator", []), ('"core"', "namespace", []),
        ('// A depot 🚚 with "quotes"', "comment", []),
        ("Entity", "keyword", []), ('"Dépôt🚚"', "class", ["declaration"]), ("v", "keyword", []),
        ("2.0.0", "number", []), ("in", "keyword", []), ("yard", "namespace", []),
        ("Resource", "keyword", []), ('"Fuel"', "struct", ["declaration"]), ("L", "type", []),
        ("Flow", "keyword", []), ('"Fuel"', "struct", []), ("from", "keyword", []), ('"Dépôt🚚"', "class", []),
        ("to", "keyword", []), ('"Dépôt🚚"', "class", []), ("quantity", "keyword", []), ("12.5", "number", []),
        ("Entity", "keyword", []), ('"""two', "class", ["declaration"]), ('lines"""', "class", ["declaration"]),
        ("Policy", "keyword", []), ("p", "function", ["declaration"]), ("per", "keyword", []),
        ("Constraint", "keyword", []), ("Obligation", "keyword", []), ("priority", "keyword", []),
        ("1", "number", []), ("@", "decorator", []), ("rationale", "decorator", []), ('"why"', "string", []),
        ("as", "keyword", []), ("f", "variable", []), ("x", "property", []), (">=", "operator", []),
        ("3", "number", []),
    ]
    assert tokens == expected


async def start_highlighting(client, model):
    opened = await open_text(client, model, HIGHLIGHTED)
    legend = client.server_capabilities.semantic_tokens_provider.legend
    full = await client.text_document_semantic_tokens_full_async(types.SemanticTokensParams(
        text_document=document(opened)))
    # A range gives the tokens of its lines, the same as the whole document's.
    ranged = await client.text_document_semantic_tokens_range_async(types.SemanticTokensRangeParams(
        text_document=document(opened), range=types.Range(types.Position(line=4, character=0),
                                                          types.Position(line=4, character=10))))
    flow = decode(HIGHLIGHTED, full.data, legend)[13:21]
    assert decode(HIGHLIGHTED, ranged.data, legend) == flow
    return legend, full.data


# Each edit inserts a text before the first occurrence of a needle, in turn: strings,
# brackets and expressions left open across the lines where declarations start, and
# closed again.
HIGHLIGHT_EDITS = [
    ('export "A"\n', "// Depots"),
    ('"', 'Entity "Store"'),
    ('Policy open as: count(flows) >\n', 'Role "Receiver"'),
    ('"', 'Role "Shipper"'),
    ('Mapping "m" for calm {\n', "Unit"),
    ('Entity "Inside" -> node { }\n', "Unit"),
    ("}\n", "Unit"),
    ('"""\nEntity "Quoted"\n', 'Resource "Fuel"'),
    ('"""\n', 'Resource "Fuel"'),
]


async def test_highlighting_follows_edits_as_if_the_text_were_read_whole(client, model):
    # The whole document's tokens are kept between edits, declaration by declaration; a
    # range covering every line is read whole, every time. The changes since the last
    # tokens sent, applied to them, give the same.
    assert client.server_capabilities.semantic_tokens_provider.full.delta
    text = CORE
    opened = await open_text(client, model, text)
    identifier = document(opened)
    last = await client.text_document_semantic_tokens_full_async(types.SemanticTokensParams(identifier))
    for version, (inserted, needle) in enumerate(HIGHLIGHT_EDITS, start=2):
        at = position(text, needle)
        replace_range(client, opened, at, at, inserted, version)
        text = text.replace(needle, inserted + needle, 1)
        changes = await client.text_document_semantic_tokens_full_delta_async(types.SemanticTokensDeltaParams(
            identifier, previous_result_id=last.result_id))
        patched = list(last.data)
        for edit in sorted(changes.edits, key=lambda edit: edit.start, reverse=True):
            patched[edit.start:edit.start + edit.delete_count] = edit.data or []
        last = await client.text_document_semantic_tokens_full_async(types.SemanticTokensParams(identifier))
        whole = await client.text_document_semantic_tokens_range_async(types.SemanticTokensRangeParams(
            identifier, types.Range(types.Position(line=0, character=0),
                                    types.Position(line=text.count("\n") + 1, character=0))))
        assert patched == list(last.data) == list(whole.data) and whole.data, text
        assert len(changes.edits) == 1

    # Asked for the changes since tokens it no longer has, the server sends them all.
    again = await client.text_document_semantic_tokens_full_delta_async(types.SemanticTokensDeltaParams(
        identifier, previous_result_id="0"))
    assert list(again.data) == list(last.data) and again.result_id != last.result_id


# Places in the client's encoding.

@pytest.mark.parametrize("capabilities, encoding", [
    ("visual-studio-code", "utf-16"), ("neovim@v0.11.0", "utf-8"), ("emacs", "utf-32")])
async def test_places_are_counted_in_the_encoding_the_client_chose(lsp_client_factory, model, capabilities,
                                                                   encoding):
    client = await lsp_client_factory(capabilities)
    result = client.server_capabilities
    assert (result.position_encoding or "utf-16") == encoding
    text = OPS.replace('to "Yard🚚" quantity 120', 'to "Yard🚚" quantity 120 // ünï 🚚\nFlow "Fuel" from "🚚" to "Yard🚚"')
    opened = await open_document(client, model / "ops.kiv", text)
    found = await diagnostics_until(client, opened, lambda found: found != [])
    assert [d.range for d in found] == [span(text, '"🚚"', encoding=encoding)]
    place = position(text, '"Yard🚚" quantity 40', shift=3, encoding=encoding)
    hover = await client.text_document_hover_async(types.HoverParams(text_document=document(opened), position=place))
    assert hover.range == types.Range(position(text, '"Yard🚚" quantity 40', encoding=encoding),
                                      position(text, '"Yard🚚" quantity 40', shift=7, encoding=encoding))
    assert "**entity** `Yard🚚`" in hover.contents.value
    # An edit given in the client's units lands where the client meant.
    end = position(text, "Yard🚚\" quantity 120", shift=5, encoding=encoding)
    client.text_document_did_change(types.DidChangeTextDocumentParams(
        text_document=types.VersionedTextDocumentIdentifier(uri=opened, version=2),
        content_changes=[types.TextDocumentContentChangePartial(range=types.Range(end, end), text="X")]))
    changed = text.replace('"Yard🚚" quantity 120', '"Yard🚚X" quantity 120')
    found = await diagnostics_until(client, opened, lambda found: len(found) == 2)
    assert [d.range for d in found] == [span(changed, '"Yard🚚X"', encoding=encoding),
                                        span(changed, '"🚚"', encoding=encoding)]


@pytest_asyncio.fixture
async def lsp_client_factory(model):
    started = []

    async def make(capabilities):
        client = await SERVER.start()
        started.append(client)
        await start(client, model, capabilities)
        return client

    yield make
    for client in started:
        try:
            await finish(client)
        finally:
            await client.stop()

