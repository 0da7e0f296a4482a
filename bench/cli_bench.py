"""Benchmark of the `kiv` command line against the library calls it makes: what the command
costs beyond the work itself (interpreter start, imports, finding files, printing).

The workspace is the one of workspace_bench.py: the model of gen_lower_model.py cut into
FILES files of about MB megabytes in all.

- check: `kiv check FOLDER` (a whole process, wall clock) against Workspace.load(FOLDER)
  and reading its diagnostics inside an already running interpreter.
- fmt --check: `kiv fmt --check FOLDER` against reading each file and calling
  check_format on it inside an already running interpreter.

Each figure is the best of --repeat runs; peak memory is the resident high-water mark of
the process that did the work (the library's in a child process of its own). The ratio is kiv's time over the library's.

    python bench/cli_bench.py [--files 1000] [--mb 100] [--repeat 3]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from gen_lower_model import generate  # noqa: E402
from process_memory import status_kib  # noqa: E402
from workspace_bench import MB_PER_SCALE, split_model  # noqa: E402


def library_check(folder):
    from kiv_dsl import Workspace

    start = time.perf_counter()
    workspace = Workspace.load(folder)
    diagnostics = workspace.diagnostics
    return time.perf_counter() - start, len(diagnostics)


def library_format_check(folder):
    from kiv_dsl import check_format

    start = time.perf_counter()
    paths = sorted(entry.path for entry in os.scandir(folder) if entry.name.endswith(".kiv"))
    unformatted = 0
    for path in paths:
        with open(path, "rb") as file:
            text = file.read().decode("utf-8")
        unformatted += not check_format(text)
    return time.perf_counter() - start, unformatted


def write_workspace(folder, megabytes, files):
    size = 0
    for index, part in enumerate(split_model(generate(megabytes / MB_PER_SCALE, 7), files)):
        data = part.encode()
        size += len(data)
        with open(os.path.join(folder, f"part_{index:05d}.kiv"), "wb") as file:
            file.write(data)
    print(json.dumps({"bytes": size}))


def child(operation, folder, *arguments):
    if operation == "generate":
        write_workspace(folder, float(arguments[0]), int(arguments[1]))
        return
    seconds, count = {"check": library_check, "fmt": library_format_check}[operation](folder)
    print(json.dumps({"seconds": seconds, "count": count, "peak_kib": status_kib("VmHWM")}))


def run_child(*arguments):
    output = subprocess.run([sys.executable, __file__, "--child", *map(str, arguments)], check=True,
                            stdout=subprocess.PIPE, text=True).stdout
    return json.loads(output.strip().splitlines()[-1])


def run_command(arguments):
    """Wall-clock time, exit status and peak resident memory of one `kiv` process."""
    start = time.perf_counter()
    process = subprocess.Popen([sys.executable, "-m", "kiv", *arguments], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    return {"seconds": seconds, "code": process.returncode, "peak_kib": usage.ru_maxrss}


def best(runs):
    return min(runs, key=lambda figures: figures["seconds"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--mb", type=float, default=100.0)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--child", nargs="+")
    options = parser.parse_args()
    if options.child:
        child(*options.child)
        return

    with tempfile.TemporaryDirectory() as directory:
        folder = os.path.join(directory, "model")
        os.mkdir(folder)
        # Generated in a child, so that the processes measured start from a small parent
        # (a child's peak memory counts what it shared with its parent before exec).
        size = run_child("generate", folder, options.mb, options.files)["bytes"]

        rows = []
        for label, operation, arguments, expected_code in (
                ("check", "check", ["check", folder], 0),
                ("fmt --check", "fmt", ["fmt", "--check", folder], None)):
            library = best([run_child(operation, folder) for _ in range(options.repeat)])
            command = best([run_command(arguments) for _ in range(options.repeat)])
            if expected_code is not None:
                assert command["code"] == expected_code, command
            rows.append((label, library, command))

        print(f"workspace: {options.files} files, {size / 1e6:.1f} MB")
        print(f"{'operation':<14}{'library (s)':>12}{'kiv (s)':>10}{'ratio':>8}{'kiv MB/s':>10}"
              f"{'library peak MB':>17}{'kiv peak MB':>13}")
        for label, library, command in rows:
            print(f"{label:<14}{library['seconds']:12.3f}{command['seconds']:10.3f}"
                  f"{command['seconds'] / library['seconds']:8.2f}{size / 1e6 / command['seconds']:10.1f}"
                  f"{library['peak_kib'] / 1024:17.0f}{command['peak_kib'] / 1024:13.0f}")


if __name__ == "__main__":
    main()
