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


def cpu_time():
    times = os.times()
    return times.user + times.system


def library_check(folder):
    from kiv_dsl import Workspace

    workspace = Workspace.load(folder)
    return len(workspace.diagnostics)


def library_format_check(folder):
    from kiv_dsl import check_format

    paths = sorted(entry.path for entry in os.scandir(folder) if entry.name.endswith(".kiv"))
    unformatted = 0
    for path in paths:
        with open(path, "rb") as file:
            text = file.read().decode("utf-8")
        unformatted += not check_format(text)
    return unformatted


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
    import kiv_dsl  # noqa: F401 - imported before the clocks start, as a host program has it

    wall, cpu = time.perf_counter(), cpu_time()
    count = {"check": library_check, "fmt": library_format_check}[operation](folder)
    print(json.dumps({"seconds": time.perf_counter() - wall, "cpu": cpu_time() - cpu, "count": count,
                      "peak_kib": status_kib("VmHWM")}))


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
    return {"seconds": seconds, "cpu": usage.ru_utime + usage.ru_stime, "code": process.returncode,
            "peak_kib": usage.ru_maxrss}


def best(runs):
    """The best wall-clock and the best CPU time of the runs, and the highest peak."""
    return {"seconds": min(r["seconds"] for r in runs), "cpu": min(r["cpu"] for r in runs),
            "peak_kib": max(r["peak_kib"] for r in runs), "code": runs[0].get("code")}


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
            # Interleaved, so that a change in the machine's load touches both alike.
            library_runs, command_runs = [], []
            for _ in range(options.repeat):
                library_runs.append(run_child(operation, folder))
                command_runs.append(run_command(arguments))
            library, command = best(library_runs), best(command_runs)
            if expected_code is not None:
                assert command["code"] == expected_code, command
            rows.append((label, library, command))

        print(f"workspace: {options.files} files, {size / 1e6:.1f} MB; best of {options.repeat}, "
              f"wall clock and CPU time (user + system)")
        print(f"{'operation':<13}{'library wall':>13}{'kiv wall':>10}{'ratio':>7}{'library cpu':>13}{'kiv cpu':>9}"
              f"{'ratio':>7}{'kiv MB/s':>10}{'library MB':>12}{'kiv MB':>8}")
        for label, library, command in rows:
            print(f"{label:<13}{library['seconds']:13.3f}{command['seconds']:10.3f}"
                  f"{command['seconds'] / library['seconds']:7.2f}{library['cpu']:13.3f}{command['cpu']:9.3f}"
                  f"{command['cpu'] / library['cpu']:7.2f}{size / 1e6 / command['seconds']:10.1f}"
                  f"{library['peak_kib'] / 1024:12.0f}{command['peak_kib'] / 1024:8.0f}")


if __name__ == "__main__":
    main()
