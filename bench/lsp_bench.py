"""Benchmark of the language server as an editor uses it: `python -m kiv.lsp` driven over
stdio, on a workspace of about MB megabytes (gen_lower_model.py's model cut into FILES
files by workspace_bench.py's split_model) with the file nearest to 1 MB open.

The client is a few lines of JSON-RPC over the pipes (no protocol library): a message
counts as arrived once its bytes are read, so the times are the server's and the pipe's,
not those of a client turning JSON into objects.

- open: from opening the file to its first diagnostics (the whole workspace loaded and
  checked).
- diagnostics after an edit: an edit in the middle of the open file until the diagnostics
  of that version arrive, debounce included, each edit coming to a server at rest. Edits
  alternate between two kinds, timed apart: one that keeps the model whole (a flow's
  quantity changed to another number) and one that breaks the file (the quantity made
  `1x`: the file no longer parses, so its declarations vanish and the other files' uses
  of them are reported too, thousands of diagnostics published after the open file's).
- typing: a word typed one character every 100 ms (three times), the editor asking for
  the changes of the semantic tokens and for the document symbols after each character
  as VS Code does; from the last character to the diagnostics of the last version.
- hover and completion: requests on names of the open file (a flow's entity, a policy,
  a string being completed after `from "Site_1`), each timed from request to answer.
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
import itertools
import json
import os
import re
import statistics
import sys
import tempfile
import time
from pathlib import Path
from typing import Any

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from gen_lower_model import generate  # noqa: E402
from workspace_bench import MB_PER_SCALE, split_model  # noqa: E402

# No wait of the benchmark is longer than this: a server that stops answering ends the run
# with an error rather than a silent wait.
LIMIT = 120.0


class Client:
    """JSON-RPC over the server's standard input and output: requests with their answers'
    arrival times, notifications, and every publication of diagnostics kept with the time
    it arrived. Requests from the server (registrations) are answered with null."""

    def __init__(self, process: asyncio.subprocess.Process) -> None:
        self.process = process
        self.ids = itertools.count(1)
        self.waiting: dict[int, asyncio.Future[tuple[float, Any]]] = {}
        self.arrived: dict[tuple[str, int | None], tuple[float, int]] = {}
        self.news = asyncio.Event()
        self.reader = asyncio.create_task(self._read())
        self.logs = asyncio.create_task(self._forward_stderr())

    @classmethod
    async def start(cls, *command: str, env: dict[str, str]) -> Client:
        process = await asyncio.create_subprocess_exec(
            *command, stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.PIPE,
            stderr=asyncio.subprocess.PIPE, env=env)
        return cls(process)

    def _send(self, message: dict[str, Any]) -> None:
        body = json.dumps(message).encode()
        assert self.process.stdin is not None
        self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def notify(self, method: str, params: Any) -> None:
        self._send({"jsonrpc": "2.0", "method": method, "params": params})

    async def request(self, method: str, params: Any) -> tuple[float, Any]:
        """The answer's result and when it arrived."""
        identifier = next(self.ids)
        future: asyncio.Future[tuple[float, Any]] = asyncio.get_running_loop().create_future()
        self.waiting[identifier] = future
        self._send({"jsonrpc": "2.0", "id": identifier, "method": method, "params": params})
        return await asyncio.wait_for(future, LIMIT)

    async def diagnostics(self, uri: str, version: int | None) -> tuple[float, int]:
        """When the diagnostics of `version` of `uri` arrived, and how many there were."""
        deadline = time.perf_counter() + LIMIT
        while (uri, version) not in self.arrived:
            self.news.clear()
            await asyncio.wait_for(self.news.wait(), max(0.001, deadline - time.perf_counter()))
        return self.arrived[(uri, version)]

    async def _read(self) -> None:
        stream = self.process.stdout
        assert stream is not None
        while True:
            length = 0
            while (line := await stream.readline()) not in (b"\r\n", b""):
                name, _, value = line.decode().partition(":")
                if name.strip().lower() == "content-length":
                    length = int(value)
            if not line:
                return
            body = await stream.readexactly(length)
            arrived = time.perf_counter()
            message = json.loads(body)
            if "id" in message and "method" in message:
                self._send({"jsonrpc": "2.0", "id": message["id"], "result": None})
            elif "id" in message:
                future = self.waiting.pop(message["id"], None)
                if future is not None and not future.done():
                    if "error" in message:
                        future.set_exception(RuntimeError(message["error"]))
                    else:
                        future.set_result((arrived, message.get("result")))
            elif message.get("method") == "textDocument/publishDiagnostics":
                params = message["params"]
                self.arrived[(params["uri"], params.get("version"))] = (arrived, len(params["diagnostics"]))
                self.news.set()

    async def _forward_stderr(self) -> None:
        """The server's log to ours (unread, a full pipe would block the server)."""
        stream = self.process.stderr
        assert stream is not None
        while chunk := await stream.read(65536):
            sys.stderr.write(chunk.decode("utf-8", "replace"))

    async def stop(self) -> None:
        await self.request("shutdown", None)
        self.notify("exit", None)
        await asyncio.wait_for(self.process.wait(), LIMIT)
        self.reader.cancel()
        self.logs.cancel()


def write_workspace(folder: Path, megabytes: float, files: int) -> Path:
    parts = split_model(generate(megabytes / MB_PER_SCALE, 11), files)
    paths = []
    for index, part in enumerate(parts):
        path = folder / f"part_{index:03d}.kiv"
        path.write_text(part, encoding="utf-8")
        paths.append(path)
    return min(paths, key=lambda path: abs(path.stat().st_size - 1_000_000))


def place(text: str, offset: int) -> dict[str, int]:
    line = text.count("\n", 0, offset)
    start = text.rfind("\n", 0, offset) + 1
    return {"line": line, "character": len(text[start:offset].encode("utf-16-le")) // 2}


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

    def stop(self, at: float) -> tuple[float, float]:
        return at - self.wall, cpu_seconds(self.pid) - self.cpu

    async def request(self, client: Client, method: str, params: Any) -> tuple[tuple[float, float], Any]:
        self.start()
        arrived, result = await client.request(method, params)
        return self.stop(arrived), result


def change(uri: str, version: int, start: dict[str, int], end: dict[str, int], text: str) -> dict[str, Any]:
    return {"textDocument": {"uri": uri, "version": version},
            "contentChanges": [{"range": {"start": start, "end": end}, "text": text}]}


async def run(options) -> tuple[list[tuple[str, list[tuple[float, float]], str]], str]:
    with tempfile.TemporaryDirectory() as directory:
        folder = Path(directory)
        target = write_workspace(folder, options.mb, options.files)
        total = sum(path.stat().st_size for path in folder.glob("*.kiv"))
        text = target.read_text(encoding="utf-8")
        uri = target.as_uri()
        document = {"uri": uri}
        client = await Client.start(sys.executable, "-m", "kiv.lsp", env={**os.environ, "KIV_LSP_LOG": options.log})
        meter = Meter(client.process.pid)
        await client.request("initialize", {"processId": os.getpid(), "capabilities": {},
                                            "workspaceFolders": [{"uri": folder.as_uri(), "name": "w"}]})
        client.notify("initialized", {})
        rows = []

        meter.start()
        client.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "kiv", "version": 1,
                                                                "text": text}})
        arrived, count = await client.diagnostics(uri, 1)
        rows.append(("open: first diagnostics", [meter.stop(arrived)], f"{count} diagnostics"))
        # Let the index of the first build finish before timing anything else.
        await client.request("textDocument/documentSymbol", {"textDocument": document})

        quantities = [match for match in re.finditer(r"quantity (\d+)\.(\d+)", text)]
        middle = quantities[len(quantities) // 2]
        edited_start, edited_end = middle.start(1), middle.end(1)
        barrier = {"textDocument": document, "position": place(text, middle.start())}
        latencies: dict[bool, list[tuple[float, float]]] = {True: [], False: []}
        counts: dict[bool, int] = {}
        version = 1
        for version in range(2, options.edits + 2):
            # Each edit comes to a server at rest (the last build indexed), as after a pause.
            await client.request("textDocument/hover", barrier)
            valid = version % 2 == 0
            new = str(100 + version) if valid else "1x"
            edit = change(uri, version, place(text, edited_start), place(text, edited_end), new)
            text = text[:edited_start] + new + text[edited_end:]
            edited_end = edited_start + len(new)
            meter.start()
            client.notify("textDocument/didChange", edit)
            arrived, counts[valid] = await client.diagnostics(uri, version)
            latencies[valid].append(meter.stop(arrived))
        rows.append(("diagnostics, edit keeps the model", latencies[True], f"{counts.get(True)} diagnostics"))
        rows.append(("diagnostics, edit breaks the file", latencies[False],
                     f"{counts.get(False)} diagnostics in the file"))

        # The model whole again, then a word typed in a comment at the end of the edited line.
        version += 1
        client.notify("textDocument/didChange", change(uri, version, place(text, edited_start),
                                                       place(text, edited_end), "7"))
        text = text[:edited_start] + "7" + text[edited_end:]
        await client.diagnostics(uri, version)
        at = text.index("\n", edited_start)
        typed = []
        _, tokens = await client.request("textDocument/semanticTokens/full", {"textDocument": document})
        result_id = tokens["resultId"]
        for _ in range(3):
            asked = []
            for character in " // checked":
                version += 1
                meter.start()
                client.notify("textDocument/didChange",
                              change(uri, version, place(text, at), place(text, at), character))
                text = text[:at] + character + text[at:]
                at += 1
                _, changes = await client.request("textDocument/semanticTokens/full/delta", {
                    "textDocument": document, "previousResultId": result_id})
                result_id = changes["resultId"]
                asked.append(asyncio.create_task(client.request("textDocument/documentSymbol",
                                                                {"textDocument": document})))
                await asyncio.sleep(0.1)
            arrived, _ = await client.diagnostics(uri, version)
            typed.append(meter.stop(arrived))
            await asyncio.gather(*asked)
        rows.append(("typing, from the last character", typed, "tokens and symbols asked after each"))
        await client.request("textDocument/documentSymbol", {"textDocument": document})

        flows = [match.start() for match in re.finditer(r'from "Site_', text)]
        names = flows[:: max(1, len(flows) // options.requests)][: options.requests]
        hovers = []
        for offset in names:
            measured, result = await meter.request(client, "textDocument/hover", {
                "textDocument": document, "position": place(text, offset + len('from "S'))})
            assert result is not None
            hovers.append(measured)
        rows.append(("hover on a flow's entity", hovers, ""))

        # Policies stand at the end of the model: hover on them where they are.
        holder = next(path for path in sorted(folder.glob("*.kiv")) if "Policy limit_" in path.read_text())
        holder_text = holder.read_text(encoding="utf-8")
        if holder != target:
            client.notify("textDocument/didOpen", {"textDocument": {
                "uri": holder.as_uri(), "languageId": "kiv", "version": 1, "text": holder_text}})
            await client.diagnostics(holder.as_uri(), 1)
        policies = [match.start() + 9 for match in re.finditer(r"Policy limit_", holder_text)]
        policies = policies[:: max(1, len(policies) // options.requests)][: options.requests]
        policy_hovers = []
        for offset in policies:
            measured, result = await meter.request(client, "textDocument/hover", {
                "textDocument": {"uri": holder.as_uri()}, "position": place(holder_text, offset)})
            assert result is not None and "result:" in result["contents"]["value"], result
            policy_hovers.append(measured)
        rows.append(("hover on a policy (evaluated)", policy_hovers, ""))

        completions = []
        sizes = []
        for offset in names:
            # The cursor right after `from "Site_1`: every entity whose name starts so.
            measured, result = await meter.request(client, "textDocument/completion", {
                "textDocument": document, "position": place(text, offset + len('from "Site_1'))})
            completions.append(measured)
            sizes.append(len(result["items"]))
        rows.append(("completion in a flow's string", completions, f"{statistics.median(sizes):.0f} items"))

        measured, symbols = await meter.request(client, "textDocument/documentSymbol", {"textDocument": document})
        rows.append(("document symbols", [measured], f"{len(symbols)} symbols"))
        measured, tokens = await meter.request(client, "textDocument/semanticTokens/full", {"textDocument": document})
        rows.append(("semantic tokens, whole file", [measured], f"{len(tokens['data']) // 5} tokens"))
        middle_line = text.count("\n") // 2
        measured, tokens = await meter.request(client, "textDocument/semanticTokens/range", {
            "textDocument": document, "range": {"start": {"line": middle_line, "character": 0},
                                                "end": {"line": middle_line + 60, "character": 0}}})
        rows.append(("semantic tokens, 60 lines", [measured], f"{len(tokens['data']) // 5} tokens"))

        memory = peak_kib(client.process.pid)
        await client.stop()

    heading = (f"workspace: {options.files} files, {total / 1e6:.1f} MB; open file {target.name}, "
               f"{len(text.encode()) / 1e6:.2f} MB; server peak resident memory {memory / 1024:.0f} MiB; "
               f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    return rows, heading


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
    rows, heading = asyncio.run(run(options))
    print(heading)
    print("wall: from the request (or the edit) to the answer (or the diagnostics of that version) as the client"
          " reads it; cpu: the server's processor time meanwhile (all threads)")
    print(f"{'operation':<36}{'n':>4}{'wall median':>13}{'p95':>9}{'max':>9}{'cpu median':>12}{'p95':>9}  note")
    for label, values, note in rows:
        walls = sorted(wall for wall, _ in values)
        cpus = sorted(cpu for _, cpu in values)
        print(f"{label:<36}{len(values):>4}{statistics.median(walls) * 1000:>11.1f}ms"
              f"{percentile(walls) * 1000:>7.1f}ms{walls[-1] * 1000:>7.1f}ms"
              f"{statistics.median(cpus) * 1000:>10.1f}ms{percentile(cpus) * 1000:>7.1f}ms  {note}")


if __name__ == "__main__":
    main()
