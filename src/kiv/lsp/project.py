"""One workspace of model files as the server keeps it: the texts (the editor's for open
documents, the disk's for the rest), the last build of them (a kiv_dsl Workspace and the
index of its declarations), and the builds themselves.

Edits are coalesced: a build starts once no edit has come for DEBOUNCE_SECONDS, and a
build whose texts were overtaken by newer edits before it finished publishes nothing;
the next build starts from it (the module re-parses only the files that changed) with
every edit that came meanwhile. So the debounce only has to gather what an editor sends
at once (the edits of several cursors, a rename applied to many places); typing is
coalesced by the builds themselves. Builds run one at a time on the server's worker
thread, so the event loop stays free to read messages whenever the module lets go of
the interpreter."""

from __future__ import annotations

import asyncio
import logging
import os
import time
from collections.abc import Callable
from concurrent.futures import Executor
from typing import Any

from kiv_dsl import Workspace

from kiv.lsp.diagnostics import convert
from kiv.lsp.index import NAMED_KINDS, FileIndex, Names
from kiv.lsp.text import LineIndex, clean_text
from kiv.lsp.time_limit import TimeUp, within
from kiv.lsp.wire import JsonObject
from kiv.sources import MODEL_SUFFIX, walk_models

logger = logging.getLogger(__name__)

REGISTRY_NAME = ".kiv-registry.toml"
DEBOUNCE_SECONDS = 0.01
# A folder with more model files than this is not a project someone edits as one; the
# rest are left out (and the log says so) rather than stalling the editor.
MAX_FILES = 20_000
# How long a request waits for a build before it answers from what it has.
SETTLE_TIMEOUT = 10.0
# How long hover lets a policy's evaluation run.
EVALUATION_SECONDS = 0.25


def find_models(root: str, skip: frozenset[str] = frozenset()) -> tuple[list[str], bool]:
    """The *.kiv files below `root` (folders starting with "." skipped, and the folders in
    `skip`, which are projects of their own), each real folder entered once; and whether
    the walk stopped at MAX_FILES."""
    found: list[str] = []
    for path, is_model in walk_models(root, skip):
        if not is_model:
            continue
        found.append(os.path.normpath(path))
        if len(found) >= MAX_FILES:
            return sorted(found), True
    return sorted(found), False


def read_text(path: str) -> str | None:
    """A file's text for placing things in it (bytes that are not UTF-8 replaced)."""
    try:
        with open(path, "rb") as file:
            data = file.read()
    except OSError:
        return None
    return clean_text(data.decode("utf-8", "replace"))


class Snapshot:
    """One build: the module's workspace and the index of its declarations."""

    def __init__(self, workspace: Workspace, files: dict[str, FileIndex], generation: int):
        self.workspace = workspace
        self.files = files
        self.generation = generation
        self.names = Names(files.values())
        self._policies: dict[tuple[str, str], dict[str, Any]] | None = None
        self._outcomes: dict[tuple[str, str], dict[str, Any] | None] = {}
        self._references: list[dict[str, Any]] | None = None

    @property
    def graph(self):
        """The model's graph, or None while the workspace has errors."""
        workspace = self.workspace
        return workspace.graph if workspace.ok else None

    def policy(self, namespace: str, name: str) -> dict[str, Any] | None:
        graph = self.graph
        if graph is None:
            return None
        if self._policies is None:
            self._policies = {(record["namespace"], record["name"]): record for record in graph.policies()}
        return self._policies.get((namespace, name))

    def outcome(self, namespace: str, name: str) -> dict[str, Any] | None:
        """The policy's evaluation on the model now: {result, error}, or None without a
        model. An evaluation that takes longer than EVALUATION_SECONDS is stopped and
        reported as such (a policy may be costly over a large model; hover must not wait)."""
        key = (namespace, name)
        if key not in self._outcomes:
            graph = self.graph
            found = None
            if graph is not None:
                try:
                    outcomes = within(EVALUATION_SECONDS, graph.evaluate_policies, name)
                    found = next((outcome for outcome in outcomes if outcome["namespace"] == namespace), None)
                except TimeUp:
                    found = {"result": None, "error": None, "timed_out": True}
            self._outcomes[key] = found
        return self._outcomes[key]

    def references(self) -> list[dict[str, Any]]:
        if self._references is None:
            self._references = self.workspace.references()
        return self._references


class Project:
    """The files of one root folder (or one document that is not a file), built together."""

    def __init__(self, *, root: str | None, executor: Executor, encoding: str,
                 publish: Callable[[str, list[JsonObject], int | None], None],
                 skip: frozenset[str] = frozenset(), loose_path: str | None = None):
        self.root = root
        self.loose_path = loose_path  # the key of the only document of a project without a folder
        self.executor = executor
        self.encoding = encoding
        self.publish = publish
        self.skip = skip
        self.texts: dict[str, str] = {}  # every file's current text
        self.open: dict[str, int | None] = {}  # open documents' paths and versions
        self.snapshot: Snapshot | None = None
        self._workspace: Workspace | None = None  # the last build, indexed or not
        self._pending: set[str] = set()
        self._failed: set[str] = set()  # changes of a build that failed, tried again with the next
        self._unpublished: set[str] = set()  # changes built but not yet published
        self._republish = False
        self._reindex = False  # a load happened since the last index: every file's index is new
        self._reload = True
        self._last_edit = 0.0
        self._runner: asyncio.Task[None] | None = None
        self._settled = asyncio.Event()
        self._indexed = asyncio.Event()
        self._published: dict[str, tuple[Any, ...]] = {}
        self._generation = 0
        self.truncated = False

    # What the server tells the project.

    def contains(self, path: str) -> bool:
        if self.root is None:
            return path == self.loose_path
        return path in self.texts or path.startswith(self.root.rstrip(os.sep) + os.sep)

    def edit(self, path: str, text: str, version: int | None) -> None:
        """An open document's new text."""
        self.open[path] = version
        if self.texts.get(path) != text or path not in self.texts:
            self.texts[path] = text
            self._pending.add(path)
        self._schedule()

    def shown(self, path: str, text: str, version: int | None) -> None:
        """The editor opened or saved `path` with `text`: its diagnostics are published
        (again), after a build if the text is not the one built."""
        if self.texts.get(path) != text or path not in self.texts:
            self.edit(path, text, version)
            return
        self.open[path] = version
        if self.snapshot is None or not self._settled.is_set():
            self._unpublished.add(path)  # the build under way publishes it
        else:
            self._publish_again([path])

    def _publish_again(self, paths: list[str]) -> None:
        """Publishes the last snapshot's diagnostics of `paths` once more."""
        snapshot = self.snapshot
        if snapshot is None:
            return
        for path in paths:
            text = self.texts.get(path)
            file = snapshot.files.get(path)
            if file is not None and file.text == text:
                lines: LineIndex | None = file.lines
            else:
                lines = LineIndex(text, self.encoding) if text is not None else None
            self.publish(path, [convert(d, lines) for d in snapshot.workspace.diagnostics if d.path == path],
                         self.open.get(path))

    def close(self, path: str) -> None:
        """The editor closed `path`: the disk's text (or none) counts again."""
        self.open.pop(path, None)
        text = read_text(path) if self.root is not None and path.endswith(MODEL_SUFFIX) else None
        if text is None:
            self.texts.pop(path, None)
        else:
            self.texts[path] = text
        self._pending.add(path)
        self._schedule()

    def files_changed(self, paths: list[str]) -> None:
        """Files changed on disk. Open ones keep the editor's text; a registry change
        rebinds every namespace, so the project loads again."""
        for path in paths:
            if os.path.basename(path) == REGISTRY_NAME:
                self._reload = True
            elif path in self.open:
                continue
            elif path.endswith(MODEL_SUFFIX) and not self._skipped(path):
                text = read_text(path)
                if text is None:
                    self.texts.pop(path, None)
                else:
                    self.texts[path] = text
                self._pending.add(path)
        self._schedule()

    def reload(self) -> None:
        self._reload = True
        self._schedule()

    def _skipped(self, path: str) -> bool:
        return any(path.startswith(folder + os.sep) for folder in self.skip) or \
            any(part.startswith(".") for part in os.path.relpath(path, self.root or "/").split(os.sep)[:-1])

    # Waiting for builds.

    async def settled(self) -> Snapshot | None:
        """The snapshot of the current texts, once built (or the last one, after a while)."""
        try:
            await asyncio.wait_for(self._settled.wait(), SETTLE_TIMEOUT)
        except asyncio.TimeoutError:
            pass
        return self.snapshot

    async def indexed(self) -> Snapshot | None:
        """The snapshot of the last finished build, once indexed; it does not wait for edits
        still to be built, except on the first build."""
        if self.snapshot is None:
            return await self.settled()
        try:
            await asyncio.wait_for(self._indexed.wait(), SETTLE_TIMEOUT)
        except asyncio.TimeoutError:
            pass
        return self.snapshot

    # Building.

    def _schedule(self) -> None:
        self._last_edit = time.monotonic()
        self._settled.clear()
        if self._runner is None or self._runner.done():
            self._runner = asyncio.get_running_loop().create_task(self._run())

    async def _run(self) -> None:
        loop = asyncio.get_running_loop()
        try:
            while True:
                quiet = time.monotonic() - self._last_edit
                if quiet < DEBOUNCE_SECONDS:
                    await asyncio.sleep(DEBOUNCE_SECONDS - quiet)
                    continue
                if not self._pending and not self._reload:
                    break
                reload, self._reload = self._reload, False
                changed, self._pending = self._pending | self._failed, set()
                self._failed = set()
                texts = dict(self.texts)
                versions = dict(self.open)
                began = time.perf_counter()
                try:
                    workspace, disk = await loop.run_in_executor(self.executor, self._build, reload, changed, texts)
                except Exception:  # noqa: BLE001 - a failed build must not end the server
                    logger.exception("building %s failed", self.root or self.loose_path)
                    self._failed |= changed  # tried again with the next edit
                    self._reload = self._reload or reload
                    continue
                if disk is not None:
                    texts = self._take_disk_texts(disk)
                    changed = set(texts)
                # What the next publication and index must cover, should this build be overtaken.
                self._unpublished |= changed
                self._republish = self._republish or reload
                self._reindex = self._reindex or reload
                if self._pending or self._reload:
                    continue  # overtaken: build again from here before saying anything
                self._generation += 1
                previous = self.snapshot
                self._indexed.clear()
                try:
                    await self._publish_build(loop, workspace, texts, versions, previous)
                    built = time.perf_counter()
                    logger.info("%s: %d file(s) changed, built and published in %.0f ms (%.0f ms after the last edit)",
                                self.root or self.loose_path, len(changed), (built - began) * 1000,
                                (time.monotonic() - self._last_edit) * 1000)
                    if self._pending or self._reload:
                        continue  # newer edits: index their build instead
                    self.snapshot = await loop.run_in_executor(
                        self.executor, self._index, workspace, texts, self._reindex, previous, self._generation)
                    self._reindex = False
                    logger.info("%s: indexed in %.0f ms", self.root or self.loose_path,
                                (time.perf_counter() - built) * 1000)
                except Exception:  # noqa: BLE001
                    logger.exception("publishing or indexing %s failed", self.root or self.loose_path)
                finally:
                    self._indexed.set()
        finally:
            if not self._pending and not self._reload:
                if self._unpublished:
                    paths, self._unpublished = sorted(self._unpublished), set()
                    self._publish_again(paths)
                self._settled.set()
            self._indexed.set()

    async def _publish_build(self, loop: asyncio.AbstractEventLoop, workspace: Workspace, texts: dict[str, str],
                             versions: dict[str, int | None], previous: Snapshot | None) -> None:
        """Publishes what the build changed: first the open documents (what the user looks
        at), then the other files, whose diagnostics may be many."""
        unpublished, self._unpublished = self._unpublished, set()
        republish, self._republish = self._republish, False
        try:
            plan = await loop.run_in_executor(self.executor, self._plan, workspace, unpublished, republish, versions)
        except BaseException:
            self._unpublished |= unpublished
            self._republish = self._republish or republish
            raise
        first = [entry for entry in plan if entry[0] in versions]
        rest = [entry for entry in plan if entry[0] not in versions]
        for batch in (first, rest):
            if batch:
                converted = await loop.run_in_executor(self.executor, self._convert, batch, texts, previous)
                for path, items in converted:
                    self.publish(path, items, versions.get(path))

    def _build(self, reload: bool, changed: set[str], texts: dict[str, str]) \
            -> tuple[Workspace, dict[str, str] | None]:
        """The new workspace, and on a (re)load the texts of the files read from disk (on
        the worker thread)."""
        if reload or self._workspace is None:
            workspace, disk = self._load(texts)
        else:
            workspace = self._workspace.with_sources({path: texts.get(path) for path in changed})
            disk = None
        self._workspace = workspace
        return workspace, disk

    def _load(self, texts: dict[str, str]) -> tuple[Workspace, dict[str, str]]:
        opened = {path: texts[path] for path in self.open if path in texts}
        if self.root is None:
            return Workspace.from_sources(opened), {}
        files, self.truncated = find_models(self.root, self.skip)
        if self.truncated:
            logger.warning("%s has more than %d model files; only the first are checked", self.root, MAX_FILES)
        disk = {path: text for path in files if path not in opened and (text := read_text(path)) is not None}
        workspace = Workspace.load(files) if files else Workspace.from_sources({}, root=self.root)
        if opened:
            workspace = workspace.with_sources(opened)
        return workspace, disk

    def _take_disk_texts(self, disk: dict[str, str]) -> dict[str, str]:
        """After a load: the disk's texts for the files that are not open, the editor's for
        the rest; a file that changed while the load ran keeps its newer text (or its
        absence), which the next build reads."""
        merged = dict(disk)
        for path in set(self.open) | self._pending:
            if path in self.texts:
                merged[path] = self.texts[path]
            else:
                merged.pop(path, None)
        self.texts = merged
        return dict(merged)

    def _plan(self, workspace: Workspace, changed: set[str], republish: bool,
              versions: dict[str, int | None]) -> list[tuple[str, list[Any]]]:
        """Which files to publish and their diagnostics (on the worker thread): every file
        whose diagnostics changed, every changed file that is open (so the editor hears that
        its new text is clean), everything after a load; and an empty list for files that
        had diagnostics and now have none."""
        grouped: dict[str, list[Any]] = {}
        for diagnostic in workspace.diagnostics:
            grouped.setdefault(diagnostic.path, []).append(diagnostic)
        opened = {path for path in versions if path in changed}
        plan = []
        for path in sorted(set(grouped) | set(self._published) | opened):
            found = grouped.get(path, [])
            key = tuple((d.line, d.column, d.end_line, d.end_column, d.severity, d.code, d.message) for d in found)
            if self._published.get(path) == key and path not in changed and not republish:
                continue
            if not found and path not in self._published and path not in opened:
                continue
            plan.append((path, found))
            if found:
                self._published[path] = key
            else:
                self._published.pop(path, None)
        return plan

    def _convert(self, plan: list[tuple[str, list[Any]]], texts: dict[str, str], previous: Snapshot | None) \
            -> list[tuple[str, list[JsonObject]]]:
        """The diagnostics of `plan` with the editor's places (on the worker thread)."""
        converted = []
        for path, found in plan:
            lines = self._lines(path, texts, previous) if found else None
            converted.append((path, [convert(d, lines) for d in found]))
        return converted

    def _lines(self, path: str, texts: dict[str, str], previous: Snapshot | None) -> LineIndex | None:
        text = texts.get(path)
        if previous is not None and path in previous.files and previous.files[path].text == text:
            return previous.files[path].lines
        if text is None:
            text = read_text(path)
        return LineIndex(text, self.encoding) if text is not None else None

    def _index(self, workspace: Workspace, texts: dict[str, str], reload: bool, previous: Snapshot | None,
               generation: int) -> Snapshot:
        """The index of the new build (on the worker thread): files whose text did not
        change keep theirs. A file that does not parse now keeps the declarations it last
        had, so that its names stay known while it is being typed."""
        failed = {d.path for d in workspace.diagnostics if d.severity == "error"}
        files: dict[str, FileIndex] = {}
        for path in workspace.files:
            kept = previous.files.get(path) if previous is not None else None
            text = texts.get(path)
            if text is None:
                text = read_text(path) or ""
            if kept is not None and not reload and (kept.text is text or kept.text == text):
                files[path] = kept
                continue
            symbols = workspace.symbols(path)
            if not symbols and kept is not None and kept.symbols and path in failed and text.strip():
                files[path] = kept
            else:
                files[path] = FileIndex(path, text, symbols, self.encoding)
                for kind in NAMED_KINDS:
                    files[path].sorted_names(kind)  # ready before the first completion asks
                files[path].starts  # noqa: B018 - and where declarations are, before the first hover
        snapshot = Snapshot(workspace, files, generation)
        if workspace.ok:
            snapshot.policy("", "")  # reads the policies' records now, off the event loop
        return snapshot

    def stop(self) -> None:
        """Ends the build under way (its result is dropped) and starts no other."""
        if self._runner is not None:
            self._runner.cancel()

    def forget(self) -> list[str]:
        """The paths this project published diagnostics for (to clear them when it goes)."""
        paths = list(self._published)
        self._published.clear()
        if self._runner is not None:
            self._runner.cancel()
        return paths
