"""The `kiv` command as a whole: the installed script and `python -m kiv`, help with an
example for every command, the version, usage errors, and how a run ends when the user
presses Ctrl-C or the reader of its output goes away: one line or none, never a traceback."""

import re
import signal
import subprocess
import time

import pytest

import kiv_dsl
from cli_support import KIV_SCRIPT, MODULE, REPOSITORY, assert_no_traceback, clean_environment, kiv, write

COMMANDS = [
    [], ["check"], ["fmt"], ["eval"], ["export"],
    ["pack"], ["pack", "build"], ["pack", "hash"], ["pack", "validate"], ["pack", "diff"], ["pack", "sign"],
    ["pack", "verify"], ["pack", "resolve"],
    ["authority"], ["authority", "validate"], ["authority", "decide"],
    ["registry"], ["registry", "show"], ["registry", "which"], ["lsp"], ["diagram"], ["docs"],
]


@pytest.mark.parametrize("command", COMMANDS, ids=lambda c: " ".join(c) or "kiv")
def test_every_help_text_has_an_example(command):
    result = kiv(*command, "--help")
    assert result.returncode == 0 and result.stderr == ""
    assert result.stdout.startswith(f"Usage: kiv {' '.join(command)}".rstrip())
    assert "Example" in result.stdout
    assert f"kiv {command[0] if command else ''}".rstrip() in result.stdout.split("Example", 1)[1]


def test_installed_script_and_module_are_the_same_command():
    if not KIV_SCRIPT.exists():
        pytest.skip(f"the kiv script is not installed beside {KIV_SCRIPT.parent}/python (run `make setup`)")
    for args in (["--version"], ["--help"], ["check", "--help"]):
        script = kiv(*args, command=[str(KIV_SCRIPT)])
        module = kiv(*args)
        assert (script.returncode, script.stdout, script.stderr) == (module.returncode, module.stdout, module.stderr)
    assert kiv("--version").stdout == f"kiv {kiv_dsl.__version__}\n"


@pytest.mark.parametrize("args, message", [
    (["frobnicate"], "No such command 'frobnicate'"),
    (["check", "--colour"], "No such option '--colour'"),
    (["check", "--format", "xml"], "Invalid value for '--format'"),
    (["pack", "sign", "--key", "secret"], "No such option '--key'"),  # a key is never an argument
])
def test_usage_errors_exit_2(args, message):
    result = kiv(*args)
    assert (result.returncode, result.stdout) == (2, "")
    assert message in result.stderr
    assert_no_traceback(result)


def wait_until_reading_a_pipe(process, timeout=30.0):
    """Waits until the process blocks reading its standard input (its imports are done)."""
    deadline = time.monotonic() + timeout
    wchan = f"/proc/{process.pid}/wchan"
    while time.monotonic() < deadline:
        try:
            with open(wchan) as file:
                if "pipe" in file.read():
                    return
        except OSError:
            time.sleep(2)  # no /proc: give the interpreter time to start
            return
        time.sleep(0.02)
    raise AssertionError("kiv never started reading its input")


def interrupt(process, input_bytes=b"", delay=0.0):
    wait_until_reading_a_pipe(process)
    if input_bytes:
        process.stdin.write(input_bytes)
    process.stdin.close()
    time.sleep(delay)
    process.send_signal(signal.SIGINT)
    stdout, stderr = process.stdout.read(), process.stderr.read()
    return process.wait(timeout=60), stdout, stderr


def start(*args):
    return subprocess.Popen([*MODULE, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=clean_environment())


def test_ctrl_c_while_waiting_for_input():
    process = start("fmt", "-")
    process.stdin.flush()
    wait_until_reading_a_pipe(process)
    process.send_signal(signal.SIGINT)
    stdout, stderr = process.communicate(timeout=60)
    assert (process.returncode, stdout, stderr) == (130, b"", b"kiv: interrupted\n")


def big_model(count):
    return "".join(f'Entity "E{i}"\nResource "R{i}" kg\nFlow "R{i}" from "E{i}" to "E{i}" quantity {i}\n'
                   for i in range(count)).encode()


def test_ctrl_c_in_the_middle_of_a_long_check():
    # About 18 MB: the workspace takes seconds to build, and the signal arrives within it.
    process = start("check", "-")
    code, stdout, stderr = interrupt(process, big_model(200_000), delay=0.3)
    assert (code, stdout, stderr) == (130, b"", b"kiv: interrupted\n")


def test_ctrl_c_while_formatting_files_leaves_each_file_whole(tmp_path):
    source = big_model(20_000).decode().replace('Entity "', 'Entity   "')
    files = [write(tmp_path / f"m{i:02d}.kiv", source) for i in range(30)]
    process = subprocess.Popen([*MODULE, "fmt", tmp_path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=clean_environment())
    time.sleep(1.5)
    process.send_signal(signal.SIGINT)
    stdout, stderr = process.communicate(timeout=60)
    if process.returncode == 0:
        pytest.skip("the run ended before the signal came")
    assert process.returncode == 130 and stderr == b"kiv: interrupted\n"
    formatted = kiv_dsl.format_source(source)
    assert {path.read_text() for path in files} <= {source, formatted}
    assert sorted(p.name for p in tmp_path.iterdir()) == [p.name for p in files]  # no temporary file left


@pytest.fixture
def wide_model(tmp_path):
    """A model whose exports and diagnostics are far larger than a pipe holds."""
    write(tmp_path / "wide.kiv", "".join(f'Entity "Site_{i}"\n' for i in range(5000)))
    write(tmp_path / "dupes.kiv", "".join(f'Entity "Site_{i}"\n' for i in range(3000)))
    return tmp_path


@pytest.mark.parametrize("args", [["export", "calm", "wide.kiv"], ["export", "ast", "wide.kiv"], ["check", "."]])
def test_a_reader_that_goes_away_ends_the_run_quietly(wide_model, args):
    process = subprocess.Popen([*MODULE, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=wide_model,
                               env=clean_environment())
    assert len(process.stdout.read(100)) == 100
    process.stdout.close()
    stderr = process.stderr.read()
    assert (process.wait(timeout=60), stderr) == (141, b"")


def test_a_shell_pipeline_into_head(wide_model):
    if not KIV_SCRIPT.exists():
        pytest.skip("the kiv script is not installed (run `make setup`)")
    result = subprocess.run(["bash", "-c", f"'{KIV_SCRIPT}' export calm wide.kiv | head -c 50; "
                                           "echo \" status=${PIPESTATUS[0]}\""],
                            capture_output=True, text=True, cwd=wide_model, env=clean_environment())
    assert result.stdout.endswith(" status=141\n") and result.stderr == ""


def test_pre_commit_hooks_run_their_commands(tmp_path):
    hooks = (REPOSITORY / ".pre-commit-hooks.yaml").read_text()
    entries = dict(re.findall(r"^- id: (\S+)\n(?:  .*\n)*?  entry: kiv (.+)$", hooks, re.MULTILINE))
    assert set(entries) == {"kiv-fmt", "kiv-check"}
    model = write(tmp_path / "m.kiv", 'Entity   "A"\n')
    # kiv-fmt gets the staged files; kiv-check loads the whole workspace from the repository root.
    fixed = kiv(*entries["kiv-fmt"].split(), model, cwd=tmp_path)
    assert fixed.returncode == 0 and model.read_text() == 'Entity "A"\n'
    assert kiv(*entries["kiv-check"].split(), cwd=tmp_path).returncode == 0
    write(tmp_path / "n.kiv", 'Entity "A"\n')
    assert kiv(*entries["kiv-check"].split(), cwd=tmp_path).returncode == 1
