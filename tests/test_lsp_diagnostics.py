"""The language server's diagnostics, end to end over stdio: the whole workspace of the
file checked, published per file with exact places and codes, following edits that break
and repair the model (in the open file and in the files it names), coalesced while
typing, and the project found from workspace folders, registries or the file's folder."""

import asyncio

import pytest
import pytest_lsp
from lsprotocol import types
from lsp_support import (
    CLI_SERVER,
    CORE,
    OPS,
    SERVER,
    codes,
    diagnostics_until,
    finish,
    open_document,
    position,
    replace_all,
    replace_range,
    span,
    start,
    uri,
    write_model,
)
from pytest_lsp import LanguageClient

pytestmark = pytest.mark.asyncio


@pytest.fixture
def model(tmp_path):
    return write_model(tmp_path / "model")


@pytest_lsp.fixture(config=SERVER)
async def client(lsp_client: LanguageClient, model):
    await start(lsp_client, model)
    yield
    await finish(lsp_client)


@pytest_lsp.fixture(config=SERVER)
async def bare_client(lsp_client: LanguageClient):
    """A client without workspace folders."""
    await start(lsp_client, None)
    yield
    await finish(lsp_client)


async def test_edits_that_break_and_repair_the_model_are_reported_where_they_are(client, model):
    ops = await open_document(client, model / "ops.kiv")
    assert await diagnostics_until(client, ops, lambda found: True) == []
    assert client.registrations[0].method == types.WORKSPACE_DID_CHANGE_WATCHED_FILES

    # A name that resolves nowhere, after a character of two UTF-16 units on its line.
    broken = OPS.replace('from "D" to "Yard🚚"', 'from "Yard🚚" to "Ghost"')
    replace_all(client, ops, broken, 2)
    found = await diagnostics_until(client, ops, lambda found: found != [])
    assert [(d.range, d.code, d.message, d.severity, d.source) for d in found] == [
        (span(broken, '"Ghost"'), "undefined_entity", "Undefined entity: Ghost", types.DiagnosticSeverity.Error,
         "kiv")]

    # Breaking the other file reports where its names are used, in a file not edited.
    core = await open_document(client, model / "core.kiv")
    replace_all(client, core, CORE.replace('Entity "Depot" v2.0.0\n', ""), 2)
    found = await diagnostics_until(client, ops, lambda found: "symbol_not_exported" in codes(found))
    assert found[0].range == span(broken, "Depot", 0)

    # A syntax error is a point where the parser stopped.
    half = CORE + 'Flow "'
    replace_all(client, core, half, 3)
    found = await diagnostics_until(client, core, lambda found: "syntax_error" in codes(found))
    stop = position(half, 'Flow "', shift=5)
    assert [(d.range, d.message) for d in found] == [(types.Range(stop, stop), "expected string_literal")]

    # Repaired, every file is clean again, and says so.
    replace_all(client, core, CORE, 4)
    replace_all(client, ops, OPS, 3)
    await diagnostics_until(client, core, lambda found: found == [])
    await diagnostics_until(client, ops, lambda found: found == [])


async def test_files_that_are_not_open_are_checked_and_published(model, client):
    broken = model / "sub" / "broken.kiv"
    broken.parent.mkdir()
    broken.write_text('Entity "Yard🚚" in ops\nResource "R"\nFlow "R" from "Nowhere" to "X"\n', encoding="utf-8")
    await open_document(client, model / "core.kiv")
    found = await diagnostics_until(client, uri(broken), lambda found: len(found) == 2)
    assert [d.code for d in found] == ["duplicate_declaration", "undefined_entity"]
    assert found[0].range == span(broken.read_text(encoding="utf-8"), '"Yard🚚"')

    # The file changes on disk; the watcher's notice brings the change in.
    broken.write_text('Entity "Elsewhere"\n', encoding="utf-8")
    client.workspace_did_change_watched_files(types.DidChangeWatchedFilesParams(changes=[
        types.FileEvent(uri=uri(broken), type=types.FileChangeType.Changed)]))
    await diagnostics_until(client, uri(broken), lambda found: found == [])


async def test_typing_fast_is_checked_once_for_the_last_text(client, model):
    ops = await open_document(client, model / "ops.kiv")
    await diagnostics_until(client, ops, lambda found: True)
    client.publications.clear()

    def published():
        return [params.version for params in client.publications if params.uri == ops]

    text = OPS
    end = position(OPS, "Policy big_depot")
    for version, letter in enumerate("Entity_Ghost_is_typed_here_" * 2, start=2):
        replace_range(client, ops, end, end, letter, version)
        text = text[:OPS.index("Policy big_depot")] + letter + text[OPS.index("Policy big_depot"):]
        end = types.Position(line=end.line, character=end.character + 1)
    last = version
    await diagnostics_until(client, ops, lambda found: published() and published()[-1] == last)
    await asyncio.sleep(0.3)
    assert published()[-1] == last
    assert len(published()) <= 10, published()  # coalesced, not one check per keystroke


async def test_saving_publishes_the_saved_file_again(client, model):
    ops = await open_document(client, model / "ops.kiv")
    await diagnostics_until(client, ops, lambda found: True)
    del client.diagnostics[ops]
    client.text_document_did_save(types.DidSaveTextDocumentParams(text_document=types.TextDocumentIdentifier(ops)))
    assert await diagnostics_until(client, ops, lambda found: True) == []


async def test_closing_a_document_puts_the_disk_text_back(client, model):
    ops = await open_document(client, model / "ops.kiv")
    replace_all(client, ops, OPS + "Entity", 2)
    await diagnostics_until(client, ops, lambda found: codes(found) == ["syntax_error"])
    client.text_document_did_close(types.DidCloseTextDocumentParams(text_document=types.TextDocumentIdentifier(ops)))
    await diagnostics_until(client, ops, lambda found: found == [])


REGISTRY = 'version = 1\n[[namespaces]]\nnamespace = "sales"\npatterns = ["sales/**"]\n'


async def test_without_workspace_folders_the_registry_or_the_file_folder_is_the_project(bare_client, tmp_path):
    # A registry above the file makes its folder the project: the namespace comes from it,
    # and the sibling folder's declarations are known.
    (tmp_path / "p" / "sales").mkdir(parents=True)
    (tmp_path / "p" / "misc").mkdir()
    (tmp_path / "p" / ".kiv-registry.toml").write_text(REGISTRY)
    (tmp_path / "p" / "misc" / "notes.kiv").write_text('Entity "Note"\n')
    order = tmp_path / "p" / "sales" / "order.kiv"
    order.write_text('Entity "Order"\nResource "R"\nFlow "R" from "Order" to "Note"\n')
    document = await open_document(bare_client, order)
    assert await diagnostics_until(bare_client, document, lambda found: True) == []
    assert "namespace `sales`" in await hover_text(bare_client, document,
                                                   position(order.read_text(), '"Order"', shift=1))

    # Without one, the file's folder.
    (tmp_path / "plain").mkdir()
    (tmp_path / "plain" / "a.kiv").write_text('Entity "A"\n')
    lone = tmp_path / "plain" / "b.kiv"
    lone.write_text('Resource "R"\nFlow "R" from "A" to "B"\n')
    document = await open_document(bare_client, lone)
    found = await diagnostics_until(bare_client, document, lambda found: found != [])
    assert [(d.code, d.message) for d in found] == [("undefined_entity", "Undefined entity: B")]


async def test_a_document_that_is_not_a_file_is_checked_alone(bare_client):
    document = "untitled:Untitled-1"
    bare_client.text_document_did_open(types.DidOpenTextDocumentParams(text_document=types.TextDocumentItem(
        uri=document, language_id="kiv", version=1, text='Entity "A"\nEntity "A"\n')))
    found = await diagnostics_until(bare_client, document, lambda found: found != [])
    assert codes(found) == ["duplicate_declaration"]
    bare_client.text_document_did_close(types.DidCloseTextDocumentParams(
        text_document=types.TextDocumentIdentifier(document)))
    await diagnostics_until(bare_client, document, lambda found: found == [])


async def hover_text(client, document, place) -> str:
    result = await client.text_document_hover_async(types.HoverParams(
        text_document=types.TextDocumentIdentifier(document), position=place))
    return result.contents.value if result is not None else ""


@pytest_lsp.fixture(config=CLI_SERVER)
async def cli_client(lsp_client: LanguageClient, model):
    """The server through `kiv lsp`; the test ends it (killed here if the test could not)."""
    await start(lsp_client, model)
    yield
    if lsp_client._server is not None and lsp_client._server.returncode is None:
        lsp_client._server.kill()


@pytest.mark.parametrize("orderly", [True, False], ids=["shutdown then exit", "exit alone"])
async def test_kiv_lsp_serves_and_ends_with_the_status_the_protocol_asks(cli_client, model, orderly):
    ops = await open_document(cli_client, model / "ops.kiv")
    replace_all(cli_client, ops, OPS + "Entity", 2)
    found = await diagnostics_until(cli_client, ops, lambda found: found != [])
    assert codes(found) == ["syntax_error"]
    if orderly:
        await finish(cli_client)
    else:
        cli_client.exit(None)
        await asyncio.wait_for(cli_client._server.wait(), 30)
    assert cli_client._server.returncode == (0 if orderly else 1)
