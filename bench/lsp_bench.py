"""Benchmark of the language server as an editor uses it: `python -m kiv.lsp` driven over
stdio by a pygls client, on a workspace of about MB megabytes (gen_lower_model.py's
model cut into FILES files by workspace_bench.py's split_model) with the file nearest to
1 MB open.

- open: from opening the file to the first diagnostics (the whole workspace loaded and
  checked).
- diagnostics after an edit: an edit in the middle of the open file until the diagnostics
  of that version arrive, debounce included, each edit coming to a server at rest. Edits
  alternate between two kinds, timed apart: one that keeps the model whole (a flow's
  quantity changed to another number) and one that breaks the file (the quantity made
  `1x`: the file no longer parses, so its declarations vanish and the other files' uses
  of them are reported too, thousands of diagnostics published after the open file's).
- hover and completion: requests on names of the open file (a flow's entity, a string
  being completed after `from "Site_`), each timed from request to answer.
- document symbols and semantic tokens of the open file.

Prints one row per operation: count, and the median, 95th percentile and worst
wall-clock time seen by the client, beside the server's processor time over the same
span (on a machine shared with other work, wall-clock time includes waiting for a core);
and the server's peak resident memory.

    python bench/lsp_bench.py [--mb 5] [--files 5] [--edits 20] [--requests 50] [--log INFO]
"""

from __future__ import annotations

import argparse
import asyncio
import os
import re
import statistics
import sys
import tempfile
import time
from pathlib import Path

from lsprotocol import types
from pygls.lsp.client import LanguageClient

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from gen_lower_model import generate  # noqa: E402
from workspace_bench import MB_PER_SCALE, split_model  # noqa: E402

# No wait of the benchmark is longer than this: a server that stops answering ends the run
# with an error rather than a silent wait.
LIMIT = 120.0


class Client(LanguageClient):
    """Keeps when each version's diagnostics arrived."""

    def __init__(self) -> None:
        super().__init__("lsp-bench", "1")
        self.arrived: dict[tuple[str, int | None], tuple[float, int]] = {}
        self.news = asyncio.Event()

        @self.feature(types.TEXT_DOCUMENT_PUBLISH_DIAGNOSTICS)
        def published(params: types.PublishDiagnosticsParams) -> None:
            self.arrived[(params.uri, params.version)] = (time.perf_counter(), len(params.diagnostics))
            self.news.set()

        @self.feature(types.CLIENT_REGISTER_CAPABILITY)
        def register(params: types.RegistrationParams) -> None:
            return None

    async def diagnostics(self, uri: str, version: int | None, timeout: float = LIMIT) -> tuple[float, int]:
        deadline = time.perf_counter() + timeout
        while (uri, version) not in self.arrived:
            self.news.clear()
            await asyncio.wait_for(self.news.wait(), max(0.001, deadline - time.perf_counter()))
        return self.arrived[(uri, version)]


def write_workspace(folder: Path, megabytes: float, files: int) -> Path:
    parts = split_model(generate(megabytes / MB_PER_SCALE, 11), files)
    paths = []
    for index, part in enumerate(parts):
        path = folder / f"part_{index:03d}.kiv"
        path.write_text(part, encoding="utf-8")
        paths.append(path)
    return min(paths, key=lambda path: abs(path.stat().st_size - 1_000_000))


def place(text: str, offset: int) -> types.Position:
    line = text.count("\n", 0, offset)
    start = text.rfind("\n", 0, offset) + 1
    return types.Position(line=line, character=len(text[start:offset].encode("utf-16-le")) // 2)


def cpu_seconds(pid: int) -> float:
    """The processor time the process's threads have used so far (nanosecond counters)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                total += int(stat.read().split()[0])
        except (OSError, IndexError, ValueError):
            continue  # a thread that just ended
    return total / 1e9


def peak_kib(pid: int) -> int:
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class Meter:
    """Wall-clock time from the client's side and the server's processor time, together."""

    def __init__(self, pid: int) -> None:
        self.pid = pid
        self.wall = self.cpu = 0.0

    def start(self) -> None:
        self.cpu = cpu_seconds(self.pid)
        self.wall = time.perf_counter()

    def stop(self, at: float | None = None) -> tuple[float, float]:
        end = time.perf_counter() if at is None else at
        return end - self.wall, cpu_seconds(self.pid) - self.cpu

    async def time(self, call) -> tuple[tuple[float, float], object]:
        self.start()
        result = await asyncio.wait_for(call, LIMIT)
        return self.stop(), result


async def timed(call) -> object:
    return await asyncio.wait_for(call, LIMIT)


async def forward_stderr(stream: asyncio.StreamReader) -> None:
    """The server's log to ours (unread, a full pipe would block the server)."""
    while chunk := await stream.read(65536):
        sys.stderr.write(chunk.decode("utf-8", "replace"))


async def run(options) -> None:
    with tempfile.TemporaryDirectory() as directory:
        folder = Path(directory)
        target = write_workspace(folder, options.mb, options.files)
        total = sum(path.stat().st_size for path in folder.glob("*.kiv"))
        text = target.read_text(encoding="utf-8")
        uri = target.as_uri()
        identifier = types.TextDocumentIdentifier(uri)
        client = Client()
        await client.start_io(sys.executable, "-m", "kiv.lsp", env={**os.environ, "KIV_LSP_LOG": options.log})
        logs = asyncio.create_task(forward_stderr(client._server.stderr))
        meter = Meter(client._server.pid)
        await timed(client.initialize_async(types.InitializeParams(
            capabilities=types.ClientCapabilities(), workspace_folders=[types.WorkspaceFolder(folder.as_uri(), "w")])))
        client.initialized(types.InitializedParams())
        rows = []

        meter.start()
        client.text_document_did_open(types.DidOpenTextDocumentParams(
            types.TextDocumentItem(uri=uri, language_id="kiv", version=1, text=text)))
        arrived, count = await client.diagnostics(uri, 1)
        rows.append(("open: first diagnostics", [meter.stop(arrived)], f"{count} diagnostics"))
        # Let the index of the first build finish before timing anything else.
        await timed(client.text_document_document_symbol_async(types.DocumentSymbolParams(identifier)))

        quantities = [match for match in re.finditer(r"quantity (\d+)\.(\d+)", text)]
        middle = quantities[len(quantities) // 2]
        edit_range = types.Range(place(text, middle.start(1)), place(text, middle.end(1)))
        latencies: dict[bool, list[tuple[float, float]]] = {True: [], False: []}
        counts: dict[bool, int] = {}
        edited_start, edited_end = middle.start(1), middle.end(1)
        barrier = types.HoverParams(identifier, place(text, middle.start()))
        for version in range(2, options.edits + 2):
            # Each edit comes to a server at rest (the last build indexed), as after a pause.
            await timed(client.text_document_hover_async(barrier))
            valid = version % 2 == 0
            new = str(100 + version) if valid else "1x"
            text = text[:edited_start] + new + text[edited_end:]
            edited_end = edited_start + len(new)
            meter.start()
            client.text_document_did_change(types.DidChangeTextDocumentParams(
                text_document=types.VersionedTextDocumentIdentifier(uri=uri, version=version),
                content_changes=[types.TextDocumentContentChangePartial(range=edit_range, text=new)]))
            arrived, counts[valid] = await client.diagnostics(uri, version)
            latencies[valid].append(meter.stop(arrived))
            edit_range = types.Range(edit_range.start, types.Position(
                line=edit_range.start.line, character=edit_range.start.character + len(new)))
        rows.append(("diagnostics, edit keeps the model", latencies[True], f"{counts.get(True)} diagnostics"))
        rows.append(("diagnostics, edit breaks the file", latencies[False],
                     f"{counts.get(False)} diagnostics in the file"))
        version = options.edits + 2
        # The model whole again, so that hover evaluates policies.
        client.text_document_did_change(types.DidChangeTextDocumentParams(
            text_document=types.VersionedTextDocumentIdentifier(uri=uri, version=version),
            content_changes=[types.TextDocumentContentChangePartial(range=edit_range, text="7")]))
        text = text[:edited_start] + "7" + text[edited_end:]
        await client.diagnostics(uri, version)
        await timed(client.text_document_document_symbol_async(types.DocumentSymbolParams(identifier)))

        flows = [match.start() for match in re.finditer(r'from "Site_', text)]
        names = flows[:: max(1, len(flows) // options.requests)][: options.requests]
        hovers = []
        for offset in names:
            measured, result = await meter.time(client.text_document_hover_async(types.HoverParams(
                identifier, place(text, offset + len('from "S')))))
            assert result is not None
            hovers.append(measured)
        rows.append(("hover on a flow's entity", hovers, ""))

        # Policies stand at the end of the model: hover on them where they are.
        holder = next(path for path in sorted(folder.glob("*.kiv")) if "Policy limit_" in path.read_text())
        holder_text = holder.read_text(encoding="utf-8")
        if holder != target:
            client.text_document_did_open(types.DidOpenTextDocumentParams(
                types.TextDocumentItem(uri=holder.as_uri(), language_id="kiv", version=1, text=holder_text)))
            await client.diagnostics(holder.as_uri(), 1)
        policies = [match.start() + 9 for match in re.finditer(r"Policy limit_", holder_text)]
        policies = policies[:: max(1, len(policies) // options.requests)][: options.requests]
        policy_hovers = []
        for offset in policies:
            measured, result = await meter.time(client.text_document_hover_async(types.HoverParams(
                types.TextDocumentIdentifier(holder.as_uri()), place(holder_text, offset))))
            assert result is not None and "result:" in result.contents.value, result
            policy_hovers.append(measured)
        rows.append(("hover on a policy (evaluated)", policy_hovers, ""))

        completions = []
        sizes = []
        for offset in names:
            # The cursor right after `from "Site_1`: every entity whose name starts so.
            measured, result = await meter.time(client.text_document_completion_async(types.CompletionParams(
                identifier, place(text, offset + len('from "Site_1')))))
            completions.append(measured)
            sizes.append(len(result.items))
        rows.append(("completion in a flow's string", completions, f"{statistics.median(sizes):.0f} items"))

        measured, symbols = await meter.time(client.text_document_document_symbol_async(
            types.DocumentSymbolParams(identifier)))
        rows.append(("document symbols", [measured], f"{len(symbols)} symbols"))
        measured, tokens = await meter.time(client.text_document_semantic_tokens_full_async(
            types.SemanticTokensParams(identifier)))
        rows.append(("semantic tokens, whole file", [measured], f"{len(tokens.data) // 5} tokens"))
        middle_line = text.count("\n") // 2
        measured, tokens = await meter.time(client.text_document_semantic_tokens_range_async(
            types.SemanticTokensRangeParams(identifier, types.Range(
                types.Position(line=middle_line, character=0), types.Position(line=middle_line + 60, character=0)))))
        rows.append(("semantic tokens, 60 lines", [measured], f"{len(tokens.data) // 5} tokens"))

        memory = peak_kib(client._server.pid) if client._server is not None else 0
        await timed(client.shutdown_async(None))
        client.exit(None)
        await timed(client.stop())
        logs.cancel()

    print(f"workspace: {options.files} files, {total / 1e6:.1f} MB; open file {target.name}, "
          f"{len(text.encode()) / 1e6:.2f} MB; server peak resident memory {memory / 1024:.0f} MiB; "
          f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    print("wall: from the client's request (or edit) to the answer (or the diagnostics of that version);"
          " cpu: the server's processor time meanwhile")
    print(f"{'operation':<36}{'n':>4}{'wall median':>12}{'p95':>8}{'max':>8}{'cpu median':>12}{'p95':>8}  note")
    for label, values, note in rows:
        walls = sorted(wall for wall, _ in values)
        cpus = sorted(cpu for _, cpu in values)
        print(f"{label:<36}{len(values):>4}{statistics.median(walls) * 1000:>10.1f}ms{percentile(walls) * 1000:>6.1f}ms"
              f"{walls[-1] * 1000:>6.1f}ms{statistics.median(cpus) * 1000:>10.1f}ms{percentile(cpus) * 1000:>6.1f}ms"
              f"  {note}")


def percentile(ordered: list[float], fraction: float = 0.95) -> float:
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mb", type=float, default=5.0)
    parser.add_argument("--files", type=int, default=5)
    parser.add_argument("--edits", type=int, default=20)
    parser.add_argument("--requests", type=int, default=50)
    parser.add_argument("--log", default="WARNING", help="the server's log level (INFO shows each build's times)")
    options = parser.parse_args()
    os.environ.setdefault("PYTHONUNBUFFERED", "1")
    asyncio.run(run(options))


if __name__ == "__main__":
    main()
