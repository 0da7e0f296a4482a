"""Helpers for the language server tests: a small workspace of model files, the server
started as `python -m kiv.lsp` under a pytest-lsp client, waiting for what the server
publishes, and editor places computed here independently of the server (UTF-16 code
units unless the client asked for another encoding)."""

import asyncio
import sys
from pathlib import Path

from lsprotocol import types
from pygls.protocol import default_converter
from pytest_lsp import ClientServerConfig, LanguageClient, client_capabilities
from pytest_lsp.client import DEFAULT_CLIENT_FEATURES, register_lsp_features
from pytest_lsp.protocol import LanguageClientProtocol

# The longest any test waits for one answer or publication: a server that stops answering
# fails the test instead of stalling the run.
TIMEOUT = 30.0


class BoundedProtocol(LanguageClientProtocol):
    """pytest-lsp's protocol, with every request's answer awaited for at most TIMEOUT."""

    def send_request_async(self, method, params=None, msg_id=None):
        return asyncio.wait_for(super().send_request_async(method, params, msg_id), TIMEOUT)


def _published(client: LanguageClient, params: types.PublishDiagnosticsParams) -> None:
    client.diagnostics[params.uri] = params.diagnostics
    client.publications.append(params)


def _register(client: LanguageClient, params: types.RegistrationParams) -> None:
    client.registrations.extend(params.registrations)


def make_client() -> LanguageClient:
    """pytest-lsp's client that also keeps every publication of diagnostics, in order, and
    accepts (and keeps) the server's registrations."""
    client = LanguageClient(converter_factory=default_converter, protocol_cls=BoundedProtocol)
    client.publications = []
    client.registrations = []
    register_lsp_features(client, {**DEFAULT_CLIENT_FEATURES, types.TEXT_DOCUMENT_PUBLISH_DIAGNOSTICS: _published,
                                   types.CLIENT_REGISTER_CAPABILITY: _register})
    return client


SERVER = ClientServerConfig(server_command=[sys.executable, "-m", "kiv.lsp"], client_factory=make_client)
# The same server started as editors are told to start it: through the command line.
CLI_SERVER = ClientServerConfig(server_command=[sys.executable, "-m", "kiv", "lsp"], client_factory=make_client)

# Two namespaces; ops names core's declarations through an alias, a wildcard import, its
# own namespace falling back to a unique match, a relation, an instance, and policies.
# A name and a comment hold characters outside the Basic Multilingual Plane.
CORE = """\
@namespace "core"
// Depots 🚚 and what they hold.
Entity "Depot" v2.0.0
Entity "Store"
Resource "Pallets" pallet
Resource "Fuel" L
Role "Shipper"
Role "Receiver"
Unit "pallet" of "Count" factor 1 base "pallet"
"""
OPS = """\
@namespace "ops"
import { Depot as D, Fuel } from "core"
import * as c from "core"

Entity "Yard🚚"
Flow "Fuel" from "D" to "Yard🚚" quantity 120
Flow "c.Pallets" from "c.Depot" to "Yard🚚" quantity 40
Relation "ships" subject: "Shipper" predicate: "ships to" object: "Receiver" via: flow "Fuel"
Instance north of "Yard🚚" { docks: 12 }
Policy enough_fuel per Constraint Obligation priority 1 as:
    sum(f in flows where f.resource = "Fuel": f.quantity) >= 100
Policy big_depot per Constraint Prohibition priority 2 as: Depot.docks > 3
Policy any_flow as: count(flows) >= 1
"""
MODEL = {"core.kiv": CORE, "ops.kiv": OPS}


def write_model(folder: Path, files: dict[str, str] = MODEL) -> Path:
    for name, text in files.items():
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    return folder


def uri(path: Path) -> str:
    return path.resolve().as_uri()


async def start(client: LanguageClient, folder: Path | None, capabilities: str = "visual-studio-code"):
    """Initializes the session as the named client would, with `folder` as the only
    workspace folder; the server's capabilities are kept on the client."""
    folders = [types.WorkspaceFolder(uri=uri(folder), name=folder.name)] if folder is not None else None
    result = await client.initialize_session(types.InitializeParams(
        capabilities=client_capabilities(capabilities), workspace_folders=folders))
    client.server_capabilities = result.capabilities
    return result


def logged_errors(client: LanguageClient) -> list[str]:
    """The errors the server sent to the client's log (a request or build that failed)."""
    return [params.message for params in client.log_messages if params.type == types.MessageType.Error]


async def finish(client: LanguageClient) -> None:
    """Ends the session as an editor does (shutdown, then exit) and waits for the server to
    end; one that does not end in time is killed, and the test fails. A server that logged
    an error fails the test too: no request may fail inside it, whatever the text."""
    try:
        await asyncio.wait_for(client.shutdown_session(), TIMEOUT)
    finally:
        server = client._server
        if server is not None and server.returncode is None:
            server.kill()
    assert logged_errors(client) == []


async def open_document(client: LanguageClient, path: Path, text: str | None = None, version: int = 1) -> str:
    text = path.read_text(encoding="utf-8") if text is None else text
    document = uri(path)
    client.text_document_did_open(types.DidOpenTextDocumentParams(
        text_document=types.TextDocumentItem(uri=document, language_id="kiv", version=version, text=text)))
    return document


def replace_all(client: LanguageClient, document: str, text: str, version: int) -> None:
    client.text_document_did_change(types.DidChangeTextDocumentParams(
        text_document=types.VersionedTextDocumentIdentifier(uri=document, version=version),
        content_changes=[types.TextDocumentContentChangeWholeDocument(text=text)]))


def replace_range(client: LanguageClient, document: str, start: types.Position, end: types.Position, text: str,
                  version: int) -> None:
    client.text_document_did_change(types.DidChangeTextDocumentParams(
        text_document=types.VersionedTextDocumentIdentifier(uri=document, version=version),
        content_changes=[types.TextDocumentContentChangePartial(range=types.Range(start, end), text=text)]))


async def diagnostics_until(client: LanguageClient, document: str, accept, timeout: float = TIMEOUT):
    """Waits until the diagnostics published for `document` satisfy `accept`; returns them."""
    async def wait():
        while True:
            current = client.diagnostics.get(document)
            if current is not None and accept(list(current)):
                return list(current)
            await client.wait_for_notification(types.TEXT_DOCUMENT_PUBLISH_DIAGNOSTICS)
    return await asyncio.wait_for(wait(), timeout)


async def diagnostics_of_version(client: LanguageClient, document: str, version: int, timeout: float = TIMEOUT):
    """Waits for the diagnostics published for `version` of `document`; returns them."""
    async def wait():
        while True:
            for params in client.publications:
                if params.uri == document and params.version == version:
                    return list(params.diagnostics)
            await client.wait_for_notification(types.TEXT_DOCUMENT_PUBLISH_DIAGNOSTICS)
    return await asyncio.wait_for(wait(), timeout)


def codes(diagnostics) -> list[str]:
    return [d.code for d in diagnostics]


def units(text: str, encoding: str) -> int:
    if encoding == "utf-8":
        return len(text.encode("utf-8"))
    if encoding == "utf-32":
        return len(text)
    return len(text.encode("utf-16-le")) // 2


def position(text: str, needle: str, occurrence: int = 0, shift: int = 0, encoding: str = "utf-16") \
        -> types.Position:
    """The editor place of the `occurrence`-th `needle` in `text`, moved `shift` code points."""
    index = -1
    for _ in range(occurrence + 1):
        index = text.index(needle, index + 1)
    index += shift
    line = text.count("\n", 0, index)
    line_start = text.rfind("\n", 0, index) + 1
    return types.Position(line=line, character=units(text[line_start:index], encoding))


def span(text: str, needle: str, occurrence: int = 0, encoding: str = "utf-16") -> types.Range:
    start = position(text, needle, occurrence, encoding=encoding)
    end = position(text, needle, occurrence, len(needle), encoding=encoding)
    return types.Range(start, end)


def apply_edits(text: str, edits: list[types.TextEdit]) -> str:
    """`text` with LSP edits applied (UTF-16 places, lines split at "\\n"), last first."""
    lines = text.split("\n")

    def offset(place: types.Position) -> int:
        before = sum(len(line) + 1 for line in lines[:place.line])
        line = lines[place.line] if place.line < len(lines) else ""
        encoded = line.encode("utf-16-le")[:place.character * 2]
        return before + len(encoded.decode("utf-16-le"))

    for edit in sorted(edits, key=lambda e: (e.range.start.line, e.range.start.character), reverse=True):
        text = text[:offset(edit.range.start)] + edit.new_text + text[offset(edit.range.end):]
        lines = text.split("\n")
    return text


def module_place(text: str, line: int, column: int, encoding: str = "utf-16") -> types.Position:
    """The editor place of the module's (line, column), both counted from 1, the column in
    code points."""
    line_text = text.split("\n")[line - 1]
    return types.Position(line=line - 1, character=units(line_text[:column - 1], encoding))


def module_range(text: str, place: tuple[int, int, int, int], encoding: str = "utf-16") -> types.Range:
    line, column, end_line, end_column = place
    return types.Range(module_place(text, line, column, encoding), module_place(text, end_line, end_column, encoding))


def document(uri: str) -> types.TextDocumentIdentifier:
    return types.TextDocumentIdentifier(uri=uri)
