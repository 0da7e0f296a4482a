"""The KIV language server: pygls over stdio, with the documents, projects and features of
this package.

Which project a file belongs to: the innermost workspace folder of the client that holds
it, else the folder of the nearest `.kiv-registry.toml` above it, else its own folder. A
document that is not a file (an unsaved buffer) is a project of its own.

No request ends in an error dialog: a request about a document that is not open, or
that fails for any reason, gets an empty answer (and the log says why); only a rename
that cannot be done answers with an error, which clients show next to the name."""

from __future__ import annotations

import asyncio
import functools
import inspect
import itertools
import logging
import os
import sys
import threading
from collections.abc import Callable
from concurrent.futures import ThreadPoolExecutor
from typing import Any

from lsprotocol import types
from pygls.exceptions import JsonRpcException
from pygls.lsp.server import LanguageServer
from pygls.protocol import LanguageServerProtocol, lsp_method

from kiv_dsl import __version__

from kiv.lsp import completion, formatting, hover, navigation, semantic_tokens, time_limit, wire
from kiv.lsp.documents import Document, Documents, path_of, uri_of
from kiv.lsp.index import NAMED_KINDS, FileIndex
from kiv.lsp.lexer import STRING
from kiv.lsp.outline import words_between
from kiv.lsp.project import MODEL_SUFFIX, REGISTRY_NAME, Project, Snapshot
from kiv.lsp.resolve import Target, target_at
from kiv.lsp.text import UTF8, UTF16, UTF32

logger = logging.getLogger("kiv.lsp")

REQUEST_FAILED = -32803
_ENCODINGS = {"utf-8": UTF8, "utf-16": UTF16, "utf-32": UTF32}


class KivProtocol(LanguageServerProtocol):
    """pygls's protocol, less its own copy of the open documents: the server keeps them
    itself, with line breaks counted as the protocol counts them ("\\n", "\\r\\n", "\\r")."""

    @lsp_method(types.TEXT_DOCUMENT_DID_OPEN)
    def lsp_text_document__did_open(self, params: types.DidOpenTextDocumentParams):
        if (handler := self.fm.features.get(types.TEXT_DOCUMENT_DID_OPEN)) is not None:
            yield handler, (params,), None

    @lsp_method(types.TEXT_DOCUMENT_DID_CHANGE)
    def lsp_text_document__did_change(self, params: types.DidChangeTextDocumentParams):
        if (handler := self.fm.features.get(types.TEXT_DOCUMENT_DID_CHANGE)) is not None:
            yield handler, (params,), None

    @lsp_method(types.TEXT_DOCUMENT_DID_CLOSE)
    def lsp_text_document__did_close(self, params: types.DidCloseTextDocumentParams):
        if (handler := self.fm.features.get(types.TEXT_DOCUMENT_DID_CLOSE)) is not None:
            yield handler, (params,), None


class ClientLog(logging.Handler):
    """The server's errors, also sent to the client's log (its output panel, never a
    message box), from whichever thread logs them."""

    def __init__(self, server: LanguageServer) -> None:
        super().__init__(logging.ERROR)
        self.server = server
        self.loop: asyncio.AbstractEventLoop | None = None
        self.loop_thread: int | None = None
        self.sending = False

    def attach(self) -> None:
        """Sends from now on, through the running event loop."""
        self.loop = asyncio.get_running_loop()
        self.loop_thread = threading.get_ident()

    def emit(self, record: logging.LogRecord) -> None:
        loop = self.loop
        if loop is None or loop.is_closed() or self.sending:
            return  # (an error while sending one is not sent again)
        try:
            params = types.LogMessageParams(type=types.MessageType.Error, message=self.format(record))
            if threading.get_ident() == self.loop_thread:
                self._send(params)
            else:
                loop.call_soon_threadsafe(self._send, params)
        except Exception:  # noqa: BLE001 - the log must never fail the server
            self.handleError(record)

    def _send(self, params: types.LogMessageParams) -> None:
        self.sending = True
        try:
            self.server.window_log_message(params)
        finally:
            self.sending = False


class KivLanguageServer(LanguageServer):
    def __init__(self) -> None:
        super().__init__("kiv", __version__, protocol_cls=KivProtocol,
                         text_document_sync_kind=types.TextDocumentSyncKind.Incremental)
        self.documents = Documents()
        self.projects: dict[str, Project] = {}
        self.folders: list[str] = []
        self.executor = ThreadPoolExecutor(max_workers=1, thread_name_prefix="kiv-build",
                                           initializer=time_limit.shield_this_thread)
        self.encoding = UTF16
        self.shut_down = False  # the client asked for shutdown (then exit ends with status 0)
        self._token_cache: dict[str, semantic_tokens.Chunks] = {}
        # The last tokens sent for each document, for the next request of their changes.
        self._token_results: dict[str, tuple[str, list[int]]] = {}
        self._token_result_ids = itertools.count(1)
        wire.install(self.protocol._converter)

    def tokens_of(self, document: Document) -> tuple[str, list[int]]:
        """The document's semantic tokens now, under a new result id (kept as the last sent)."""
        chunks = self._token_cache.setdefault(document.uri, semantic_tokens.Chunks())
        data = chunks.encode(document.lines)
        result_id = str(next(self._token_result_ids))
        self._token_results[document.uri] = (result_id, data)
        return result_id, data

    def report_server_error(self, error: Exception, source: Any) -> None:
        # Logged, never shown as a message box; a request refused on purpose (a rename
        # that cannot be done) is no error of the server.
        level = logging.INFO if isinstance(error, JsonRpcException) else logging.ERROR
        logger.log(level, "%s: %s", getattr(source, "__name__", source), error)

    # Projects.

    def root_for(self, path: str) -> str:
        containing = [folder for folder in self.folders if path == folder or path.startswith(folder + os.sep)]
        if containing:
            return max(containing, key=len)
        folder = os.path.dirname(path)
        at = folder
        while True:
            if os.path.isfile(os.path.join(at, REGISTRY_NAME)):
                return at
            parent = os.path.dirname(at)
            if parent == at:
                return folder
            at = parent

    def project_of(self, document: Document, create: bool = True) -> tuple[Project, str] | None:
        if self.shut_down:
            return None
        path = document.path
        if path is None:
            key = document.uri
            if key not in self.projects and create:
                self.projects[key] = self._new_project(None, loose_path=key)
            project = self.projects.get(key)
            return (project, key) if project is not None else None
        root = self.root_for(path)
        if root not in self.projects and create:
            self.projects[root] = self._new_project(root)
        project = self.projects.get(root)
        return (project, path) if project is not None else None

    def _new_project(self, root: str | None, loose_path: str | None = None) -> Project:
        skip = frozenset(folder for folder in self.folders
                         if root is not None and folder != root and folder.startswith(root + os.sep))
        return Project(root=root, loose_path=loose_path, executor=self.executor, encoding=self.encoding,
                       publish=self.publish, skip=skip)

    def uri_for(self, path: str) -> str:
        if path_of(path) is None and "://" not in path and ":" in path:
            return path  # a document that is not a file is known by its URI
        document = self.documents.by_path(path)
        return document.uri if document is not None else uri_of(path)

    def publish(self, path: str, diagnostics: list[wire.JsonObject], version: int | None) -> None:
        params = {"uri": self.uri_for(path), "diagnostics": diagnostics}
        if version is not None:
            params["version"] = version
        # The notification as JSON (pygls's own would walk the diagnostics again, see wire.py).
        self.protocol._send_data(
            {"jsonrpc": "2.0", "method": types.TEXT_DOCUMENT_PUBLISH_DIAGNOSTICS, "params": params})

    def drop_project(self, key: str) -> None:
        project = self.projects.pop(key, None)
        if project is None:
            return
        for path in project.forget():
            self.publish(path, [], None)

    def rehome(self) -> None:
        """After the workspace folders changed: each open document to the project it now
        belongs to; projects left without documents or folder go."""
        for document in self.documents:
            path = document.path
            if path is None:
                continue
            root = self.root_for(path)
            for key, project in list(self.projects.items()):
                if key != root and path in project.open:
                    project.close(path)
            found = self.project_of(document)
            if found is not None:
                found[0].edit(path, document.text, document.version)
        for key, project in list(self.projects.items()):
            if not project.open and key not in self.folders:
                self.drop_project(key)

    # What requests start from.

    async def context(self, uri: str, settled: bool) \
            -> tuple[Document, Snapshot, FileIndex | None] | None:
        """The open document, the snapshot to answer from (of the current texts when
        `settled`, else the last one indexed), and the document's file in it."""
        document = self.documents.get(uri)
        if document is None:
            return None
        found = self.project_of(document, create=False)
        if found is None:
            return None
        project, path = found
        snapshot = await (project.settled() if settled else project.indexed())
        if snapshot is None:
            return None
        return document, snapshot, snapshot.files.get(path)

    def all_snapshots(self) -> list[Snapshot]:
        return [project.snapshot for project in self.projects.values() if project.snapshot is not None]


def _guarded(default: Callable[[], Any]):
    """A handler that answers `default()` instead of failing (a rename's refusal excepted)."""

    def wrap(function):
        if inspect.iscoroutinefunction(function):
            @functools.wraps(function)
            async def run_async(*args):
                try:
                    return await function(*args)
                except JsonRpcException:
                    raise
                except asyncio.CancelledError:
                    raise
                except Exception:  # noqa: BLE001
                    logger.exception("%s failed", function.__name__)
                    return default()
            return run_async

        @functools.wraps(function)
        def run(*args):
            try:
                return function(*args)
            except Exception:  # noqa: BLE001
                logger.exception("%s failed", function.__name__)
                return default()
        return run

    return wrap


def _none() -> None:
    return None


def _empty() -> list[Any]:
    return []


def _word_range(document: Document, target: Target) -> types.Range:
    token = target.word.token
    return types.Range(types.Position(*document.lines.position(token.start)),
                       types.Position(*document.lines.position(token.end)))


def build_server() -> KivLanguageServer:
    server = KivLanguageServer()
    client_log = ClientLog(server)
    logging.getLogger("kiv").addHandler(client_log)

    @server.feature(types.INITIALIZE)
    @_guarded(_none)
    def initialize(params: types.InitializeParams) -> None:
        client_log.attach()
        encoding = server.protocol.workspace.position_encoding if server.protocol._workspace is not None else None
        server.encoding = _ENCODINGS.get(str(getattr(encoding, "value", encoding) or "utf-16"), UTF16)
        server.documents.encoding = server.encoding
        folders = [path_of(folder.uri) for folder in params.workspace_folders or []]
        if not folders and params.root_uri:
            folders = [path_of(params.root_uri)]
        elif not folders and params.root_path:
            folders = [os.path.normpath(params.root_path)]
        server.folders = [folder for folder in folders if folder is not None]

    @server.feature(types.INITIALIZED)
    @_guarded(_none)
    async def initialized(params: types.InitializedParams) -> None:
        watch = server.client_capabilities.workspace
        dynamic = watch is not None and watch.did_change_watched_files is not None and \
            watch.did_change_watched_files.dynamic_registration
        if dynamic:
            await server.client_register_capability_async(types.RegistrationParams(registrations=[types.Registration(
                id="kiv-watch-models", method=types.WORKSPACE_DID_CHANGE_WATCHED_FILES,
                register_options=types.DidChangeWatchedFilesRegistrationOptions(watchers=[
                    types.FileSystemWatcher(glob_pattern="**/*" + MODEL_SUFFIX),
                    types.FileSystemWatcher(glob_pattern="**/" + REGISTRY_NAME),
                ]))]))

    @server.feature(types.SHUTDOWN)
    @_guarded(_none)
    def shutdown(params: None) -> None:
        server.shut_down = True  # from now on, edits are not built (the client only says exit)
        for project in server.projects.values():
            project.stop()
        server.executor.shutdown(wait=False, cancel_futures=True)

    # Documents.

    @server.feature(types.TEXT_DOCUMENT_DID_OPEN)
    @_guarded(_none)
    def did_open(params: types.DidOpenTextDocumentParams) -> None:
        item = params.text_document
        document = server.documents.open(item.uri, item.text, item.version, item.language_id)
        found = server.project_of(document)
        if found is not None:
            found[0].shown(found[1], document.text, document.version)

    @server.feature(types.TEXT_DOCUMENT_DID_CHANGE)
    @_guarded(_none)
    def did_change(params: types.DidChangeTextDocumentParams) -> None:
        document = server.documents.get(params.text_document.uri)
        if document is None:
            return
        for change in params.content_changes:
            if isinstance(change, types.TextDocumentContentChangePartial):
                document.replace((change.range.start.line, change.range.start.character),
                                 (change.range.end.line, change.range.end.character), change.text)
            else:
                document.replace(None, None, change.text)
        document.version = params.text_document.version
        found = server.project_of(document)
        if found is not None:
            found[0].edit(found[1], document.text, document.version)

    @server.feature(types.TEXT_DOCUMENT_DID_SAVE)
    @_guarded(_none)
    def did_save(params: types.DidSaveTextDocumentParams) -> None:
        document = server.documents.get(params.text_document.uri)
        if document is None:
            return
        if params.text is not None and params.text != document.text:
            document.replace(None, None, params.text)
        found = server.project_of(document)
        if found is not None:
            found[0].shown(found[1], document.text, document.version)

    @server.feature(types.TEXT_DOCUMENT_DID_CLOSE)
    @_guarded(_none)
    def did_close(params: types.DidCloseTextDocumentParams) -> None:
        document = server.documents.close(params.text_document.uri)
        server._token_cache.pop(params.text_document.uri, None)
        server._token_results.pop(params.text_document.uri, None)
        if document is None:
            return
        found = server.project_of(document, create=False)
        if found is None:
            return
        project, path = found
        if project.root is None:
            server.drop_project(document.uri)
            return
        project.close(path)
        if not project.open and project.root not in server.folders:
            server.drop_project(project.root)

    @server.feature(types.WORKSPACE_DID_CHANGE_WATCHED_FILES)
    @_guarded(_none)
    def did_change_watched_files(params: types.DidChangeWatchedFilesParams) -> None:
        if server.shut_down:
            return
        for change in params.changes:
            path = path_of(change.uri)
            if path is None:
                continue
            for project in server.projects.values():
                if project.root is None:
                    continue
                if os.path.basename(path) == REGISTRY_NAME:
                    if project.root.startswith(os.path.dirname(path)):
                        project.reload()
                elif project.contains(path):
                    project.files_changed([path])

    @server.feature(types.WORKSPACE_DID_CHANGE_WORKSPACE_FOLDERS)
    @_guarded(_none)
    def did_change_workspace_folders(params: types.DidChangeWorkspaceFoldersParams) -> None:
        removed = {path_of(folder.uri) for folder in params.event.removed}
        added = [path_of(folder.uri) for folder in params.event.added]
        server.folders = [folder for folder in server.folders if folder not in removed]
        server.folders.extend(folder for folder in added if folder is not None and folder not in server.folders)
        for folder in removed:
            if folder is not None:
                server.drop_project(folder)
        server.rehome()

    # Formatting.

    @server.feature(types.TEXT_DOCUMENT_FORMATTING)
    @_guarded(_empty)
    def format_document(params: types.DocumentFormattingParams) -> list[types.TextEdit]:
        document = server.documents.get(params.text_document.uri)
        if document is None:
            return []
        return formatting.format_document(document.text, document.lines, params.options)

    @server.feature(types.TEXT_DOCUMENT_RANGE_FORMATTING)
    @_guarded(_empty)
    def format_range(params: types.DocumentRangeFormattingParams) -> list[types.TextEdit]:
        document = server.documents.get(params.text_document.uri)
        if document is None:
            return []
        lines = document.lines
        start = lines.offset(params.range.start.line, params.range.start.character)
        end = lines.offset(params.range.end.line, params.range.end.character)
        return formatting.format_range(document.text, lines, start, end, params.options)

    # Navigation.

    @server.feature(types.TEXT_DOCUMENT_DOCUMENT_SYMBOL)
    @_guarded(_empty)
    async def document_symbol(params: types.DocumentSymbolParams) -> wire.JsonList:
        found = await server.context(params.text_document.uri, settled=True)
        if found is None or found[2] is None:
            return []
        return navigation.document_symbols(found[2])

    @server.feature(types.WORKSPACE_SYMBOL)
    @_guarded(_empty)
    async def workspace_symbol(params: types.WorkspaceSymbolParams) -> list[types.WorkspaceSymbol]:
        for project in list(server.projects.values()):
            await project.settled()
        return navigation.workspace_symbols(server.all_snapshots(), params.query, server.uri_for)

    async def target(uri: str, position: types.Position, settled: bool):
        found = await server.context(uri, settled)
        if found is None:
            return None
        document, snapshot, file = found
        offset = document.lines.offset(position.line, position.character)
        found_target = target_at(document.text, offset, snapshot.names, file)
        if found_target is None:
            return None
        return document, snapshot, found_target

    @server.feature(types.TEXT_DOCUMENT_DEFINITION)
    @_guarded(_empty)
    async def definition(params: types.DefinitionParams) -> list[types.Location]:
        found = await target(params.text_document.uri, params.position, settled=False)
        if found is None:
            return []
        _, snapshot, aimed = found
        if aimed.what == "namespace":
            return []
        places = (navigation.declaration_location(snapshot, symbol, server.uri_for) for symbol in aimed.symbols)
        return [place for place in places if place is not None]

    @server.feature(types.TEXT_DOCUMENT_REFERENCES)
    @_guarded(_empty)
    async def references(params: types.ReferenceParams) -> list[types.Location]:
        found = await target(params.text_document.uri, params.position, settled=True)
        if found is None:
            return []
        _, snapshot, aimed = found
        uses: list[navigation.Use] = []
        for symbol in aimed.symbols:
            uses.extend(await _off_loop(navigation.uses, snapshot, symbol, params.context.include_declaration))
        return navigation.locations(snapshot, sorted(set(uses), key=lambda use: (use.path, use.start)),
                                    server.uri_for)

    async def _off_loop(function, *args):
        return await asyncio.get_running_loop().run_in_executor(server.executor, function, *args)

    @server.feature(types.TEXT_DOCUMENT_PREPARE_RENAME)
    @_guarded(_none)
    async def prepare_rename(params: types.PrepareRenameParams):
        found = await target(params.text_document.uri, params.position, settled=True)
        if found is None:
            return None
        document, _, aimed = found
        if aimed.what != "symbol" or len(aimed.symbols) != 1 or aimed.symbols[0]["kind"] not in NAMED_KINDS:
            return None
        token = aimed.word.token
        start, end = token.start, token.end
        if token.kind == STRING and token.text.endswith('"') and not token.text.startswith('"""'):
            start, end = start + 1, end - 1
        lines = document.lines
        return types.PrepareRenamePlaceholder(
            range=types.Range(types.Position(*lines.position(start)), types.Position(*lines.position(end))),
            placeholder=aimed.symbols[0]["name"])

    @server.feature(types.TEXT_DOCUMENT_RENAME)
    @_guarded(_none)
    async def rename(params: types.RenameParams) -> types.WorkspaceEdit | None:
        found = await target(params.text_document.uri, params.position, settled=True)
        if found is None:
            return None
        _, snapshot, aimed = found
        if aimed.what != "symbol" or not aimed.symbols or aimed.symbols[0]["kind"] not in NAMED_KINDS:
            return None  # nothing here can be renamed: no edits
        if len(aimed.symbols) > 1:
            raise JsonRpcException(f"'{aimed.name}' is ambiguous: qualify it before renaming", REQUEST_FAILED)
        try:
            return await _off_loop(navigation.rename_edits, snapshot, aimed.symbols[0], params.new_name,
                                   server.uri_for)
        except navigation.RenameError as refused:
            raise JsonRpcException(str(refused), REQUEST_FAILED) from None

    # Hover and completion.

    @server.feature(types.TEXT_DOCUMENT_HOVER)
    @_guarded(_none)
    async def on_hover(params: types.HoverParams) -> types.Hover | None:
        found = await target(params.text_document.uri, params.position, settled=False)
        if found is None:
            return None
        document, snapshot, aimed = found
        return hover.hover(snapshot, aimed, _word_range(document, aimed))

    @server.feature(types.TEXT_DOCUMENT_COMPLETION,
                    types.CompletionOptions(trigger_characters=['"', "@", " ", "{", ","]))
    @_guarded(lambda: types.CompletionList(is_incomplete=False, items=[]))
    async def on_completion(params: types.CompletionParams) -> types.CompletionList:
        found = await server.context(params.text_document.uri, settled=False)
        if found is None:
            return types.CompletionList(is_incomplete=False, items=[])
        document, snapshot, _ = found
        offset = document.lines.offset(params.position.line, params.position.character)
        return completion.complete(document.lines, offset, snapshot.names)

    # Highlighting.

    legend = types.SemanticTokensLegend(token_types=semantic_tokens.TOKEN_TYPES,
                                        token_modifiers=semantic_tokens.TOKEN_MODIFIERS)

    @server.feature(types.TEXT_DOCUMENT_SEMANTIC_TOKENS_FULL, legend)
    @_guarded(lambda: types.SemanticTokens(data=[]))
    def tokens_full(params: types.SemanticTokensParams) -> wire.JsonObject:
        document = server.documents.get(params.text_document.uri)
        if document is None:
            return wire.JsonObject(data=[])
        result_id, data = server.tokens_of(document)
        return wire.JsonObject(resultId=result_id, data=wire.JsonList(data))

    @server.feature(types.TEXT_DOCUMENT_SEMANTIC_TOKENS_FULL_DELTA, legend)
    @_guarded(lambda: types.SemanticTokens(data=[]))
    def tokens_delta(params: types.SemanticTokensDeltaParams) -> wire.JsonObject:
        document = server.documents.get(params.text_document.uri)
        if document is None:
            return wire.JsonObject(data=[])
        previous = server._token_results.get(document.uri)
        result_id, data = server.tokens_of(document)
        if previous is None or previous[0] != params.previous_result_id:
            return wire.JsonObject(resultId=result_id, data=wire.JsonList(data))
        start, deleted, inserted = semantic_tokens.delta(previous[1], data)
        edits = [] if deleted == 0 and not inserted else [{"start": start, "deleteCount": deleted, "data": inserted}]
        return wire.JsonObject(resultId=result_id, edits=edits)

    @server.feature(types.TEXT_DOCUMENT_SEMANTIC_TOKENS_RANGE, legend)
    @_guarded(lambda: types.SemanticTokens(data=[]))
    def tokens_range(params: types.SemanticTokensRangeParams) -> types.SemanticTokens:
        document = server.documents.get(params.text_document.uri)
        if document is None:
            return types.SemanticTokens(data=[])
        lines = document.lines
        start = lines.offset(params.range.start.line, 0)
        end = lines.offset(params.range.end.line + 1, 0)
        words = words_between(document.text, start, end)
        return types.SemanticTokens(data=semantic_tokens.encode(words, lines, start, end))

    return server


def _configure_logging() -> None:
    """The server's log on standard error: warnings of every library, and this package's
    messages down to KIV_LSP_LOG (DEBUG, INFO, WARNING, ...). pygls stays at WARNING: at
    INFO it logs every message whole, which for a large file is megabytes per request."""
    logging.basicConfig(stream=sys.stderr, level=logging.WARNING,
                        format="kiv-lsp %(levelname)s %(name)s: %(message)s")
    level = os.environ.get("KIV_LSP_LOG", "WARNING").strip().upper()
    known = logging.getLevelName(level)
    logging.getLogger("kiv").setLevel(known if isinstance(known, int) else logging.WARNING)


def serve_stdio() -> None:
    """Runs the server on standard input and output until the client says exit (or closes
    its end). The status is 0 after a shutdown request, 1 without one, as the protocol
    asks. The process ends then even while a build is still running on the worker thread
    (the interpreter would otherwise wait for it before exiting)."""
    _configure_logging()
    server = build_server()
    code = 1
    try:
        server.start_io()
        code = 0 if server.shut_down else 1
    except KeyboardInterrupt:
        code = 130
    except BaseException:  # noqa: BLE001 - said in the log, and the process still ends
        logger.exception("the server stopped")
    finally:
        logging.shutdown()
        for stream in (sys.stdout, sys.stderr):
            try:
                stream.flush()
            except (OSError, ValueError):
                pass  # the client is gone
    os._exit(code)
