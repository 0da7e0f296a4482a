"""Whatever the editor sends, the language server answers and goes on: requests about
documents it does not have get empty answers (never an error), places past the end are
clamped, texts that cannot be UTF-8 or that break lines with a lone "\\r" keep their
places, and the fuzzers' inputs sent as successive edits neither crash nor stall it."""

import re
from pathlib import Path

import pytest
import pytest_lsp
from lsprotocol import types
from lsp_support import (
    finish,
    OPS,
    SERVER,
    apply_edits,
    diagnostics_of_version,
    diagnostics_until,
    document,
    open_document,
    replace_all,
    replace_range,
    start,
    uri,
    write_model,
)
from pytest_lsp import LanguageClient

from kiv_dsl import format_source

pytestmark = pytest.mark.asyncio

FUZZ = Path(__file__).resolve().parent.parent / "fuzz"


@pytest.fixture
def model(tmp_path):
    return write_model(tmp_path / "model")


@pytest_lsp.fixture(config=SERVER)
async def client(lsp_client: LanguageClient, model):
    await start(lsp_client, model)
    yield
    await finish(lsp_client)


async def every_request(client, document_uri: str, place: types.Position) -> dict:
    """The answer to each kind of request at `place`, as plain values."""
    identifier = document(document_uri)
    options = types.FormattingOptions(tab_size=4, insert_spaces=True)
    whole = types.Range(types.Position(line=0, character=0), place)
    answers = {
        "hover": await client.text_document_hover_async(types.HoverParams(text_document=identifier, position=place)),
        "definition": await client.text_document_definition_async(types.DefinitionParams(
            text_document=identifier, position=place)),
        "references": await client.text_document_references_async(types.ReferenceParams(
            text_document=identifier, position=place, context=types.ReferenceContext(include_declaration=True))),
        "completion": (await client.text_document_completion_async(types.CompletionParams(
            text_document=identifier, position=place))).items,
        "symbols": await client.text_document_document_symbol_async(types.DocumentSymbolParams(
            text_document=identifier)),
        "formatting": await client.text_document_formatting_async(types.DocumentFormattingParams(
            text_document=identifier, options=options)),
        "range formatting": await client.text_document_range_formatting_async(types.DocumentRangeFormattingParams(
            text_document=identifier, options=options, range=whole)),
        "tokens": (await client.text_document_semantic_tokens_full_async(types.SemanticTokensParams(
            text_document=identifier))).data,
        "range tokens": (await client.text_document_semantic_tokens_range_async(types.SemanticTokensRangeParams(
            text_document=identifier, range=whole))).data,
        "prepare rename": await client.text_document_prepare_rename_async(types.PrepareRenameParams(
            text_document=identifier, position=place)),
        "rename": await client.text_document_rename_async(types.RenameParams(
            text_document=identifier, position=place, new_name="X")),
    }
    return {name: list(value) if isinstance(value, (list, tuple)) else value for name, value in answers.items()}


EMPTY = {"hover": None, "definition": [], "references": [], "completion": [], "symbols": [], "formatting": [],
         "range formatting": [], "tokens": [], "range tokens": [], "prepare rename": None, "rename": None}


@pytest.mark.parametrize("where", ["not open", "outside the workspace", "not a file"])
async def test_documents_the_server_does_not_have_get_empty_answers(client, model, tmp_path, where):
    await open_document(client, model / "ops.kiv")
    target = {"not open": uri(model / "core.kiv"), "outside the workspace": uri(tmp_path / "elsewhere.kiv"),
              "not a file": "untitled:Untitled-7"}[where]
    assert await every_request(client, target, types.Position(line=2, character=8)) == EMPTY
    assert client.messages == [] and client.error is None


async def test_places_past_the_end_are_clamped(client, model):
    ops = await open_document(client, model / "ops.kiv")
    await diagnostics_until(client, ops, lambda found: True)
    answers = await every_request(client, ops, types.Position(line=500, character=9000))
    assert answers["hover"] is None and answers["definition"] == [] and answers["tokens"] != []
    far = types.Position(line=1, character=9000)
    replace_range(client, ops, far, types.Position(line=900, character=0), "\nEntity", 2)
    found = await diagnostics_of_version(client, ops, 2)  # the first two lines are left, and "Entity"
    assert [(d.code, d.range.start) for d in found] == [("syntax_error", types.Position(line=2, character=6))]
    assert client.messages == [] and client.error is None


async def test_line_breaks_and_text_that_is_not_unicode_keep_their_places(client, model):
    # A lone "\r" breaks a line for the editor (not for the parser, which counts "\n"
    # only); a lone surrogate, which JSON can carry, is no character at all.
    text = 'Entity "A"\r\nEntity "B"\rResource "R"\nFlow "R" from "A" to "Q\ud800"\n'
    path = model / "odd.kiv"
    opened = await open_document(client, path, text)
    found = await diagnostics_until(client, opened, lambda found: found != [])
    assert [(d.code, d.range) for d in found] == [("undefined_entity", types.Range(
        types.Position(line=3, character=21), types.Position(line=3, character=25)))]

    # Edits in the editor's lines land where it means them, including right after a "\r".
    replace_range(client, opened, types.Position(line=2, character=0), types.Position(line=2, character=0),
                  'Entity "Q\ud800"\r', 2)
    edited = 'Entity "A"\r\nEntity "B"\rEntity "Q\ufffd"\rResource "R"\nFlow "R" from "A" to "Q\ufffd"\n'
    await diagnostics_until(client, opened, lambda found: found == [])
    edits = await client.text_document_formatting_async(types.DocumentFormattingParams(
        text_document=document(opened), options=types.FormattingOptions(tab_size=4, insert_spaces=True)))
    assert apply_lines(edited, edits) == format_source(edited)


def apply_lines(text: str, edits) -> str:
    """Edits applied with the editor's line breaks ("\\r\\n", "\\r" or "\\n")."""
    starts = [0] + [match.end() for match in re.finditer(r"\r\n|\r|\n", text)]

    def offset(place):
        start = starts[min(place.line, len(starts) - 1)]
        return start + len(text[start:].encode("utf-16-le")[:place.character * 2].decode("utf-16-le"))

    for edit in sorted(edits, key=lambda e: (e.range.start.line, e.range.start.character), reverse=True):
        text = text[:offset(edit.range.start)] + edit.new_text + text[offset(edit.range.end):]
    return text


def fuzz_inputs() -> list[str]:
    paths = sorted([*(FUZZ / "corpus" / "fuzz_parse").glob("*"), *(FUZZ / "corpus" / "fuzz_format").glob("*"),
                    *(FUZZ / "regressions" / "fuzz_format").glob("*")])
    return [path.read_bytes().decode("utf-8", "replace") for path in paths if path.is_file()]


async def test_the_fuzz_corpus_as_successive_edits_neither_crashes_nor_stalls_the_server(client, model):
    inputs = fuzz_inputs()
    assert len(inputs) > 100
    ops = await open_document(client, model / "ops.kiv")
    await diagnostics_until(client, ops, lambda found: True)
    for version, text in enumerate(inputs, start=2):
        replace_all(client, ops, text, version)
        # Highlighting reads every text as it comes, whatever it is.
        await client.text_document_semantic_tokens_full_async(types.SemanticTokensParams(document(ops)))
        if version % 25 == 0:
            middle = text[: len(text) // 2]
            place = types.Position(line=middle.count("\n"), character=len(middle) - middle.rfind("\n") - 1)
            await every_request(client, ops, place)  # an error answer would raise
    # Still answering, and checking the last text.
    replace_all(client, ops, OPS, len(inputs) + 2)
    assert await diagnostics_until(client, ops, lambda found: found == []) == []
    edits = await client.text_document_formatting_async(types.DocumentFormattingParams(
        text_document=document(ops), options=types.FormattingOptions(tab_size=4, insert_spaces=True)))
    assert apply_edits(OPS, edits) == format_source(OPS)
    assert client.messages == [] and client.error is None


async def test_removing_the_workspace_folder_keeps_open_documents_checked(client, model):
    ops = await open_document(client, model / "ops.kiv")
    replace_all(client, ops, OPS + "Entity", 2)
    await diagnostics_until(client, ops, lambda found: found != [])
    client.workspace_did_change_workspace_folders(types.DidChangeWorkspaceFoldersParams(
        event=types.WorkspaceFoldersChangeEvent(
            added=[], removed=[types.WorkspaceFolder(uri=uri(model), name=model.name)])))
    replace_all(client, ops, OPS, 3)
    assert await diagnostics_until(client, ops, lambda found: found == []) == []
    hover = await client.text_document_hover_async(types.HoverParams(
        text_document=document(ops), position=types.Position(line=5, character=18)))
    assert "**entity** `Depot`" in hover.contents.value
